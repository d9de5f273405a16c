// The screenshot's PNG decoded into the toolkit's pixels: the same pixels as libpng's own
// simplified reader gives (which the preview used before), whatever the colour type, depth,
// interlacing or ancillary chunks;
// sides beyond the bound refused; and PNGs of a few bytes that claim gigabytes in a chunk,
// or rows their bytes cannot hold, refused at once in little memory, also from a state file.
#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "tests/support/memory_watch.h"
#include "tests/support/png_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmss_builder.h"
#include "vmtree/vmx/screenshot_png.h"
#include "vmtree/vmx/snapshot_state.h"

using namespace FX;

namespace {

struct Decoded {
    bool ok = false;
    FXint width = 0;
    FXint height = 0;
    std::vector<FXColor> pixels;
};

Decoded DecodeForPreview(const Bytes& png)
{
    Decoded decoded;
    FXColor* pixels = DecodeScreenshotPixels(png, &decoded.width, &decoded.height);
    if (pixels != nullptr) {
        decoded.ok = true;
        decoded.pixels.assign(pixels, pixels + size_t(decoded.width) * decoded.height);
        FXFREE(&pixels);
    }
    return decoded;
}

// libpng's simplified reader, to 8-bit RGBA, each pixel then made an FXColor by its channels.
Decoded DecodeWithSimplifiedReader(const Bytes& png)
{
    Decoded decoded;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return decoded;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return decoded;
    }
    decoded.ok = true;
    decoded.width = FXint(image.width);
    decoded.height = FXint(image.height);
    for (size_t i = 0; i < rgba.size(); i += 4)
        decoded.pixels.push_back(FXRGBA(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]));
    return decoded;
}

Bytes Be32(uint32_t value)
{
    return {Bytes::value_type(value >> 24), Bytes::value_type(value >> 16),
            Bytes::value_type(value >> 8), Bytes::value_type(value)};
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

PngLayout Spec(uint32_t width, uint32_t height, unsigned char bitDepth, unsigned char colorType)
{
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitDepth = bitDepth;
    layout.colorType = colorType;
    return layout;
}

PngLayout With(PngLayout layout, const char* type, const Bytes& data, bool afterRows = false)
{
    (afterRows ? layout.after : layout.before).push_back({type, data});
    return layout;
}

PngLayout Interlaced(PngLayout layout)
{
    layout.interlaced = true;
    return layout;
}

PngLayout WithoutEnd(PngLayout layout)
{
    layout.end = false;
    return layout;
}

// sRGB's white point and primaries, as a cHRM chunk stores them.
Bytes SrgbChromaticities()
{
    Bytes data;
    for (uint32_t value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
        const Bytes be = Be32(value);
        data.insert(data.end(), be.begin(), be.end());
    }
    return data;
}

TEST(ScreenshotPng, SamePixelsAsLibpngsOwnReaderAndSidesBounded)
{
    Bytes zText = Text(std::string("Comment\0\0", 9));
    const Bytes packed = ZlibStream(Text("suspended at boot"));
    zText.insert(zText.end(), packed.begin(), packed.end());
    const Bytes iText = Text(std::string("Comment\0\0\0\0\0hello", 17));
    const PngLayout rgb = Spec(23, 17, 8, 2);
    PngLayout texts = With(With(With(rgb, "tEXt", Text(std::string("Title\0vm", 8))), "zTXt", zText),
                         "iTXt", iText);
    texts = With(texts, "tEXt", Text(std::string("Author\0me", 9)), true);
    struct Case { const char* name; PngLayout layout; bool shown; };
    const Case cases[] = {
        {"8-bit RGB", rgb, true},
        {"text chunks before and after the rows", texts, true},
        {"an unknown ancillary chunk", With(rgb, "vpAg", Bytes(9, 1)), true},
        {"grey", Spec(9, 7, 8, 0), true},
        {"1-bit grey", Spec(13, 5, 1, 0), true},
        {"grey with a transparent value", With(Spec(9, 7, 8, 0), "tRNS", {0, 0x40}), true},
        {"grey and alpha", Spec(9, 7, 8, 4), true},
        {"RGBA", Spec(9, 7, 8, 6), true},
        {"palette", Spec(11, 6, 8, 3), true},
        {"2-bit palette with transparency", With(Spec(11, 6, 2, 3), "tRNS", {0, 0x80, 0xFF}), true},
        {"16-bit RGB", Spec(8, 5, 16, 2), true},
        {"16-bit RGBA", Spec(8, 5, 16, 6), true},
        {"linear gamma", With(rgb, "gAMA", Be32(100000)), true},
        {"16-bit grey with gamma 1/2.2", With(Spec(8, 5, 16, 0), "gAMA", Be32(45455)), true},
        {"sRGB chunk", With(rgb, "sRGB", {0}), true},
        {"chromaticities and gamma",
         With(With(rgb, "cHRM", SrgbChromaticities()), "gAMA", Be32(60000)), true},
        {"interlaced RGB", Interlaced(rgb), true},
        {"interlaced 16-bit grey and alpha", Interlaced(Spec(10, 9, 16, 4)), true},
        {"interlaced 16-bit RGBA", Interlaced(Spec(9, 10, 16, 6)), true},
        {"interlaced 1-bit grey", Interlaced(Spec(19, 11, 1, 0)), true},
        {"no IEND after the rows", WithoutEnd(rgb), true},
        {"widest", Spec(16384, 1, 1, 0), true},
        {"tallest", Spec(1, 16384, 1, 0), true},
        {"wider than the bound", Spec(16385, 1, 1, 0), false},
        {"taller than the bound", Spec(1, 16385, 1, 0), false},
    };
    for (const Case& c : cases) {
        const Decoded decoded = DecodeForPreview(BuildPng(c.layout));
        EXPECT_EQ(decoded.ok, c.shown) << c.name;
        if (!c.shown)
            continue;
        // The builder's pixels do not depend on interlacing, and the simplified reader mixes
        // up the rows of an interlaced 16-bit image: the reference is the image not interlaced.
        PngLayout progressive = c.layout;
        progressive.interlaced = false;
        const Decoded reference = DecodeWithSimplifiedReader(BuildPng(progressive));
        ASSERT_TRUE(reference.ok) << c.name;
        EXPECT_EQ(decoded.width, reference.width) << c.name;
        EXPECT_EQ(decoded.height, reference.height) << c.name;
        EXPECT_TRUE(decoded.pixels == reference.pixels) << c.name;
    }
    // The toolkit's colour of a known pixel: the builder's gradient.
    const Decoded gradient = DecodeForPreview(MakePng(40, 30));
    ASSERT_TRUE(gradient.ok);
    EXPECT_EQ(gradient.pixels[0], FXRGB(0, 0, 0x80));
    EXPECT_EQ(gradient.pixels[29 * 40 + 39], FXRGB(39 * 255 / 40, 29 * 255 / 30, 0x80));
}

// Each PNG is a few bytes (47 for the chunk claims) that libpng's simplified reader answered
// by allocating and clearing what they claim, or a header whose rows would fill 64 to 128 MiB
// but whose bytes hold two rows. Decoded as they are and from a state file.
TEST(ScreenshotPng, ClaimsBeyondTheBytesAreRefusedAtOnceInLittleMemory)
{
    struct Case { const char* name; Bytes png; };
    const Case cases[] = {
        {"iTXt of 2 GiB", PngWithClaimedChunk(1, 1, "iTXt", 0x7FFFFFF0u, 6)},
        {"zTXt of 2 GiB", PngWithClaimedChunk(1, 1, "zTXt", 0x7FFFFFF0u, 6)},
        {"tEXt of 2 GiB", PngWithClaimedChunk(1, 1, "tEXt", 0x7FFFFFF0u, 6)},
        {"sPLT of 2 GiB", PngWithClaimedChunk(1, 1, "sPLT", 0x7FFFFFF0u, 6)},
        {"iCCP of 2 GiB", PngWithClaimedChunk(1, 1, "iCCP", 0x7FFFFFF0u, 6)},
        {"8192 x 4096 pixels in two rows", MakePng(8192, 2, 0, 4096)},
        {"4096 x 4096 pixels in one row", MakePng(4096, 1, 0, 4096)},
    };
    ASSERT_EQ(cases[0].png.size(), 47u);
    for (const Case& c : cases) {
        TempDir dir;
        VmssLayout layout;
        layout.groups = {{"MKSVMX", ScreenshotGroupData(c.png, 1, c.png.size())}};
        const std::string path = dir.File("m.vmss");
        WriteFileBytes(path, BuildVmss(&layout));
        ExpectFinishesWithinMemory(5, 16 << 20, [&] {
            Decoded direct = DecodeForPreview(c.png);
            EXPECT_FALSE(direct.ok) << c.name;
            std::vector<u8> png;
            ASSERT_TRUE(ReadSnapshotScreenshot(std::wstring(path.begin(), path.end()), png));
            Decoded stored = DecodeForPreview(png);
            EXPECT_FALSE(stored.ok) << c.name;
        });
    }
}

}  // namespace
