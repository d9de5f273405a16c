// Placeholder bodies until the real ones land.
#include "disklib/base/path.h"
#include <cstdarg>

// Every query here answers false, so no path reads as absolute, valid or sharing a root.
bool PathIsAbsolute(const TEXT_VIEW*, TEXT_ENCODING) { return false; }
bool PathIsValid(const TEXT_VIEW*, TEXT_ENCODING) { return false; }
bool PathSameRoot(const TEXT_VIEW*, const TEXT_VIEW*) { return false; }
// The builders return false without touching their output buffers, so callers get no usable result
// from them.
bool PathNormalize(const TEXT_VIEW*, TEXT_BUFFER*, TEXT_ENCODING) { return false; }
bool PathMakeRelative(const TEXT_VIEW*, const TEXT_VIEW*, TEXT_BUFFER*, TEXT_ENCODING) { return false; }
bool PathResolve(const TEXT_VIEW*, const TEXT_VIEW*, TEXT_BUFFER*, TEXT_BUFFER*, TEXT_ENCODING) { return false; }
bool PathResolveConvert(const TEXT_VIEW*, TEXT_ENCODING, const TEXT_VIEW*, TEXT_ENCODING, TEXT_BUFFER*, TEXT_BUFFER*, TEXT_ENCODING) { return false; }
