// Whether the main window may be placed where the settings file says it was.
#ifndef SHELL_WINDOW_GEOMETRY_H
#define SHELL_WINDOW_GEOMETRY_H

#include "shell/settings_data.h"

// A saved window smaller than this is not worth restoring (a hand-edited or damaged file).
constexpr int kMinSavedWindowWidth = 200;
constexpr int kMinSavedWindowHeight = 120;
// How much of a restored window must lie on the screen for the user to reach it.
constexpr int kMinVisibleWindowPart = 32;

// True when the saved geometry is at least the minimum size and at least
// kMinVisibleWindowPart pixels of it, across and down, lie on a screen of the given size;
// otherwise the window is shown centred at its default size.
bool SavedGeometryFits(const WindowData& window, int screenWidth, int screenHeight);

#endif
