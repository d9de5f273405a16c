// The icon files as an independent reader sees them: GIF89a with a 256-colour global
// table, transparency only in the tree icons; and the embedded data is those files.
#include "tests/shell/icon_cases.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string GifPath(const IconCase& file)
{
    return std::string(VEK_BINARY_DIR) + "/resources/icons/gif/" + file.name + ".gif";
}

TEST(IconFiles, AreGif89aWithA256ColourTableAndTransparentIndexZeroWhereAsked)
{
    for (const IconCase& file : kIconCases) {
        SCOPED_TRACE(file.name);
        const std::vector<unsigned char> bytes = ReadFileBytes(GifPath(file));
        ASSERT_GT(bytes.size(), 13u + 768u + 8u);
        EXPECT_EQ(std::memcmp(bytes.data(), "GIF89a", 6), 0);
        EXPECT_EQ(bytes[10], 0xF7);  // global table of 256 colours
        // A graphic control extension right after the table, transparency flag set, index 0.
        const unsigned char* control = bytes.data() + 13 + 768;
        const bool hasTransparentIndex0 = control[0] == 0x21 && control[1] == 0xF9 &&
                                          (control[3] & 1) == 1 && control[6] == 0;
        EXPECT_EQ(hasTransparentIndex0, file.transparent);
        EXPECT_EQ(std::memcmp(file.data, bytes.data(), bytes.size()), 0);
    }
}

TEST(IconFiles, ImageMagickReadsThemWithTheirSizeAndTransparency)
{
    if (!HaveTool("identify"))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    for (const IconCase& file : kIconCases) {
        SCOPED_TRACE(file.name);
        std::string output;
        ASSERT_EQ(RunCommand("identify -format '%m %w %h %[type] %[colors]' " + ShellQuote(GifPath(file)), &output), 0);
        char format[16] = {}, type[32] = {};
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(output.c_str(), "%15s %d %d %31s", format, &width, &height, type), 4) << output;
        EXPECT_STREQ(format, "GIF");
        EXPECT_EQ(width, file.size);
        EXPECT_EQ(height, file.size);
        EXPECT_STREQ(type, file.transparent ? "PaletteAlpha" : "Palette");
    }
}

}  // namespace
