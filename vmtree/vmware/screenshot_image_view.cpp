#include "vmtree/vmware/screenshot_image_view.h"

#include <png.h>

#include <cstring>

#include "vmtree/vmx/snapshot_state.h"

using namespace FX;

// The toolkit's own PNG loader is not used: on an image whose width times height overflows
// it writes past its pixel buffer, and on data that ends inside the rows it loses that
// buffer. libpng's memory reader is bounded by the bytes given and cleans up after itself.

namespace {

// The libpng pixel format whose bytes lie in memory as the toolkit's FXColor does.
png_uint_32 FxColorFormat()
{
    const FXColor probe = FXRGBA(1, 2, 3, 4);
    unsigned char bytes[4];
    std::memcpy(bytes, &probe, 4);
    return bytes[0] == 1 ? PNG_FORMAT_RGBA : PNG_FORMAT_ABGR;
}

// Decodes into a buffer from fxmalloc (for the image to own); null on any failure.
FXColor* DecodePixels(const std::vector<u8>& png, FXint* width, FXint* height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return nullptr;
    FXColor* pixels = nullptr;
    const u64 count = static_cast<u64>(image.width) * image.height;
    image.format = FxColorFormat();
    if (count == 0 || count > SCREENSHOT_MAX_PIXELS ||
        !FXMALLOC(&pixels, FXColor, static_cast<size_t>(count))) {
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        png_image_free(&image);
        FXFREE(&pixels);
        return nullptr;
    }
    *width = static_cast<FXint>(image.width);
    *height = static_cast<FXint>(image.height);
    png_image_free(&image);
    return pixels;
}

}  // namespace

FXPNGImage* DecodeScreenshotPng(FXApp* app, const std::vector<u8>& png)
{
    if (png.empty())
        return nullptr;
    FXint width = 0, height = 0;
    FXColor* pixels = DecodePixels(png, &width, &height);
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
