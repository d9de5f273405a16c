// The screenshot of a suspended machine as a toolkit image, for the preview window.
#ifndef VMTREE_VMWARE_SCREENSHOT_IMAGE_VIEW_H
#define VMTREE_VMWARE_SCREENSHOT_IMAGE_VIEW_H

#include <fx.h>
#include <FXPNGImage.h>

#include <string>
#include <vector>

#include "disklib/base/types.h"

// Decodes PNG bytes into a created image (FXImage::create called), reading only inside the
// bytes given. Null when DecodeScreenshotPixels gives no pixels: no 1x1 stand-in. The caller
// owns the image.
FX::FXPNGImage* DecodeScreenshotPng(FX::FXApp* app, const std::vector<u8>& png);

// The screenshot stored in the state file at statePath as a created image, or null when the
// file holds none that reads and decodes. The caller owns the image.
FX::FXPNGImage* LoadStateFileScreenshot(FX::FXApp* app, const std::wstring& statePath);

#endif
