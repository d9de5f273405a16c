#include "vmtree/vmware/screenshot_image_view.h"

#include "vmtree/vmx/screenshot_png.h"
#include "vmtree/vmx/snapshot_state.h"

using namespace FX;

// The toolkit's own PNG loader is not used: on an image whose width times height overflows
// it writes past its pixel buffer, and on data that ends inside the rows it loses that
// buffer.

FXPNGImage* DecodeScreenshotPng(FXApp* app, const std::vector<u8>& png)
{
    FXint width = 0, height = 0;
    FXColor* pixels = DecodeScreenshotPixels(png, &width, &height);
    if (pixels == nullptr)
        return nullptr;
    FXPNGImage* image = new FXPNGImage(app, NULL, 0, 1, 1);
    image->setData(pixels, IMAGE_OWNED, width, height);
    image->create();
    return image;
}

FXPNGImage* LoadStateFileScreenshot(FXApp* app, const std::wstring& statePath)
{
    std::vector<u8> png;
    if (!ReadSnapshotScreenshot(statePath, png))
        return nullptr;
    return DecodeScreenshotPng(app, png);
}
