// The font file with the toolkit's own font descriptions: a chosen font survives the file,
// and a damaged file leaves the application's normal font in place.
#include "shell/font_file.h"

#include "tests/support/temp_dir.h"
#include "tests/xsupport/x_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FontFileWithFonts, AChosenFontComesBackFromTheFile)
{
    ArmWatchdog(60);
    TempDir home;
    const FXString path = FontFilePath(home.Path().c_str());
    FXFontDesc desc;
    TestApp()->getNormalFont()->getFontDesc(desc);
    desc.size = 160;
    desc.weight = FXFont::Bold;
    std::unique_ptr<FXFont> chosen(new FXFont(TestApp(), desc));
    chosen->create();
    ASSERT_TRUE(WriteFontFile(path, chosen->getFont()));

    FXString description;
    ASSERT_TRUE(ReadFontFile(path, description));
    std::unique_ptr<FXFont> restored(new FXFont(TestApp(), description));
    restored->create();
    EXPECT_STREQ(restored->getFont().text(), chosen->getFont().text());
    EXPECT_EQ(restored->getSize(), chosen->getSize());
    EXPECT_EQ(restored->getWeight(), FXuint(FXFont::Bold));
}

TEST(FontFileWithFonts, ADamagedFileLeavesTheNormalFont)
{
    ArmWatchdog(60);
    TempDir home;
    const FXString path = FontFilePath(home.Path().c_str());
    WriteFileText(path.text(), std::string("\xFF\xFF\xFF\x7F[Sans] 90", 13));
    const FXString before = TestApp()->getNormalFont()->getFont();
    FXString description;
    if (ReadFontFile(path, description))  // as the start of a run does it
        TestApp()->setNormalFont(new FXFont(TestApp(), description));
    EXPECT_STREQ(TestApp()->getNormalFont()->getFont().text(), before.text());
}

}  // namespace
