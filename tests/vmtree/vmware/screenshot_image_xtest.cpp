// The screenshot of a state file decoded into a toolkit image: whole images, and PNGs that are
// cut short, damaged or not PNGs at all, which give no image and read nothing past their bytes.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/temp_dir.h"
#include "tests/support/vmss_builder.h"
#include "tests/xsupport/x_app.h"
#include "vmtree/vmware/screenshot_image_view.h"

using namespace FX;

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(ScreenshotImage, FromAStateFile)
{
    TempDir dir;
    VmssLayout layout;
    const Bytes png = MakePng(40, 30);
    layout.groups = {DecoyGroup("MKSVMX2", 100), {"MKSVMX", ScreenshotGroupData(png, 1, png.size())},
                     DecoyGroup("memory", 100)};
    const std::string path = dir.File("m.vmss");
    WriteFileBytes(path, BuildVmss(&layout));
    if (HaveTool("identify")) {   // the builder's PNG as an independent reader sees it
        WriteFileBytes(dir.File("shot.png"), png);
        std::string size;
        ASSERT_EQ(RunCommand("identify -format %wx%h " + ShellQuote(dir.File("shot.png")), &size), 0);
        EXPECT_EQ(size, "40x30");
    }
    std::unique_ptr<FXPNGImage> image(LoadStateFileScreenshot(TestApp(), Wide(path)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 40);
    EXPECT_EQ(image->getHeight(), 30);
    EXPECT_TRUE(image->id() != 0) << "the image is created";
    // The pixels, read back from the display: the builder's gradient.
    image->restore();
    EXPECT_EQ(image->getPixel(0, 0), FXRGB(0, 0, 0x80));
    EXPECT_EQ(image->getPixel(39, 29), FXRGB(39 * 255 / 40, 29 * 255 / 30, 0x80));
    EXPECT_EQ(image->getPixel(20, 10), FXRGB(20 * 255 / 40, 10 * 255 / 30, 0x80));

    EXPECT_EQ(LoadStateFileScreenshot(TestApp(), Wide(dir.File("missing.vmss"))), nullptr);
    layout.groups[1].data = ScreenshotGroupData(png, 0, png.size());
    WriteFileBytes(path, BuildVmss(&layout));
    EXPECT_EQ(LoadStateFileScreenshot(TestApp(), Wide(path)), nullptr);
}

using ImageHolder = std::unique_ptr<FXPNGImage>;

ImageHolder Decode(const Bytes& png) { return ImageHolder(DecodeScreenshotPng(TestApp(), png)); }

// Each cut is its own exactly-sized buffer, so a read past it shows under the address sanitizer.
TEST(ScreenshotImage, TruncatedAndDamagedPngsGiveNoImage)
{
    const Bytes png = MakePng(64, 48);
    const size_t iend = png.size() - 12;   // the closing chunk: length, type, checksum
    for (size_t cut : {size_t(1), size_t(8), size_t(20), size_t(33), size_t(41), png.size() / 2,
                       iend - 1, iend - 20}) {
        EXPECT_EQ(Decode(Bytes(png.begin(), png.begin() + cut)), nullptr) << cut;
    }
    Bytes damaged = png;
    damaged[60] ^= 0xFF;   // inside the compressed rows: their checksum no longer holds
    EXPECT_EQ(Decode(damaged), nullptr);
    EXPECT_EQ(Decode(Bytes(100, 0x41)), nullptr);
    EXPECT_EQ(Decode(Bytes()), nullptr);
    ImageHolder whole = Decode(png);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getWidth(), 64);
    EXPECT_EQ(whole->getHeight(), 48);
}

// Headers that claim more pixels than are decoded: width times height beyond 32 bits (which
// the toolkit's own loader turned into a write past its buffer), and beyond the bound.
TEST(ScreenshotImage, HugeClaimedSizeGivesNoImage)
{
    EXPECT_EQ(Decode(MakePng(65536, 3, 0, 65537)), nullptr);
    EXPECT_EQ(Decode(MakePng(8193, 2, 0, 4096)), nullptr);
    ImageHolder widest = Decode(MakePng(8192, 2, 0, 4096));   // rows missing: no image either
    EXPECT_EQ(widest, nullptr);
    ImageHolder tall = Decode(MakePng(1, 4096));
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall->getHeight(), 4096);
}

}  // namespace
