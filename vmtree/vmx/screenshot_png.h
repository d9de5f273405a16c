// The PNG of a state file's screenshot decoded into the toolkit's pixels, in memory bounded
// by the image a screen can show, whatever the PNG's chunks claim.
#ifndef VMTREE_VMX_SCREENSHOT_PNG_H
#define VMTREE_VMX_SCREENSHOT_PNG_H

#include <fx.h>

#include <vector>

#include "disklib/base/types.h"

enum {
    // Largest screenshot decoded, in pixels (an 8K screen fits): 128 MiB of pixels at most.
    SCREENSHOT_MAX_PIXELS = 1 << 25,
    // Longest side: twice an 8K screen's width.
    SCREENSHOT_MAX_SIDE = 16384,
    // Most bytes libpng may allocate for one chunk; the chunks it reads need far less.
    SCREENSHOT_MAX_CHUNK_BYTES = 4 << 20,
    // Most ancillary chunks libpng may keep; none that it keeps here is cached.
    SCREENSHOT_MAX_CACHED_CHUNKS = 32
};

// Decodes PNG bytes into width x height pixels in the layout of FXColor, in a buffer from
// fxmalloc (for an FXImage to own), reading only inside the bytes given. Null when they do
// not decode, a side is longer than SCREENSHOT_MAX_SIDE, the image has more than
// SCREENSHOT_MAX_PIXELS pixels or more than its compressed bytes can hold. Text and other
// ancillary chunks that cannot change the pixels are skipped unread.
FX::FXColor* DecodeScreenshotPixels(const std::vector<u8>& png, FX::FXint* width,
                                    FX::FXint* height);

#endif
