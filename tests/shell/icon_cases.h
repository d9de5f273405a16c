// The eight embedded icons with what the tests expect of each.
#ifndef TESTS_SHELL_ICON_CASES_H
#define TESTS_SHELL_ICON_CASES_H

#include "resources/icons/vek_icons.h"

struct IconCase {
    const char* name;  // the GIF's file stem and the embedded array's name
    const unsigned char* data;
    int size;
    bool transparent;
};

inline const IconCase kIconCases[] = {
    {"vek_mini_icon", vek_mini_icon, 16, false},
    {"vek_icon", vek_icon, 32, false},
    {"vek_tree_root", vek_tree_root, 16, true},
    {"vek_tree_inner", vek_tree_inner, 16, true},
    {"vek_tree_leaf", vek_tree_leaf, 16, true},
    {"vek_overlay_unreadable", vek_overlay_unreadable, 16, true},
    {"vek_overlay_normal", vek_overlay_normal, 16, true},
    {"vek_overlay_suspended", vek_overlay_suspended, 16, true},
};

#endif
