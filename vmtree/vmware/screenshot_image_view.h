// The screenshot of a suspended machine as a toolkit image, for the preview window.
#ifndef VMTREE_VMWARE_SCREENSHOT_IMAGE_VIEW_H
#define VMTREE_VMWARE_SCREENSHOT_IMAGE_VIEW_H

#include <fx.h>
#include <FXPNGImage.h>

#include <string>
#include <vector>

#include "disklib/base/types.h"

enum {
    // Largest screenshot decoded, in pixels (an 8K screen fits): 128 MiB of pixels at most.
    SCREENSHOT_MAX_PIXELS = 1 << 25
};

// Decodes PNG bytes into a created image (FXImage::create called), reading only inside the
// bytes given. Null when they do not decode or the image has more than SCREENSHOT_MAX_PIXELS
// pixels: no 1x1 stand-in. The caller owns the image.
FX::FXPNGImage* DecodeScreenshotPng(FX::FXApp* app, const std::vector<u8>& png);

// The screenshot stored in the state file at statePath as a created image, or null when the
// file holds none that reads and decodes. The caller owns the image.
FX::FXPNGImage* LoadStateFileScreenshot(FX::FXApp* app, const std::wstring& statePath);

#endif
