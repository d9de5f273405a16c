#include "shell/window_geometry.h"

#include <algorithm>

namespace {

// The length of [start, start + length) that lies within [0, limit), in 64 bits so that
// values near the ends of int cannot overflow.
long long OverlapOnAxis(int start, int length, int limit)
{
    const long long first = std::max<long long>(start, 0);
    const long long last = std::min<long long>(static_cast<long long>(start) + length, limit);
    return last - first;
}

}  // namespace

bool SavedGeometryFits(const WindowData& window, int screenWidth, int screenHeight)
{
    if (window.width < kMinSavedWindowWidth || window.height < kMinSavedWindowHeight)
        return false;
    return OverlapOnAxis(window.x, window.width, screenWidth) >= kMinVisibleWindowPart &&
           OverlapOnAxis(window.y, window.height, screenHeight) >= kMinVisibleWindowPart;
}
