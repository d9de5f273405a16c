// The program's icons as embedded GIF data, made at build time by make_icons and reswrap.
// Load each with the toolkit's defaults: new FXGIFIcon(app, vek_icon).
#ifndef RESOURCES_ICONS_VEK_ICONS_H
#define RESOURCES_ICONS_VEK_ICONS_H

// Window icons, opaque: 16 x 16 and 32 x 32.
extern const unsigned char vek_mini_icon[];
extern const unsigned char vek_icon[];

// Tree icons, 16 x 16, colour index 0 transparent.
extern const unsigned char vek_tree_root[];           // 0: the root, with children
extern const unsigned char vek_tree_inner[];          // 1: an inner node
extern const unsigned char vek_tree_leaf[];           // 2: a node without children
extern const unsigned char vek_overlay_unreadable[];  // 3: overlay 1, the .vmx cannot be read
extern const unsigned char vek_overlay_normal[];      // 4: overlay 2, a machine that is not suspended
extern const unsigned char vek_overlay_suspended[];   // 5: overlay 3, suspended with a state file

// The tree icons by their index in the main window's table.
constexpr int kVekTreeIconCount = 6;
inline const unsigned char* const kVekTreeIconData[kVekTreeIconCount] = {
    vek_tree_root, vek_tree_inner, vek_tree_leaf,
    vek_overlay_unreadable, vek_overlay_normal, vek_overlay_suspended,
};

#endif
