// The font file: what the toolkit's own stream writes is read back, what we write the
// toolkit's stream reads, and every damaged file is refused without being handed on.
#include "shell/font_file.h"

#include "tests/support/full_volume.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

const char kDescription[] = "[DejaVu Sans] 100 700 1 1 0 0";

// A valid description in the toolkit's format that most tests write and read back unchanged.
std::string LengthThenText(std::int32_t length, const std::string& text)
{
    // Builds raw file bytes: the int32 length copied in host byte order, then the text. The length
    // can disagree with the text, as the damaged cases need; on a little-endian host, (3, "abc")
    // gives 03 00 00 00 'a' 'b' 'c'.
    std::string bytes(sizeof length, '\0');
    std::memcpy(&bytes[0], &length, sizeof length);
    return bytes + text;
}

void WriteWithToolkitStream(const std::string& path, const FXString& text)
{
    // The toolkit's stream writes the reference layout that ReadFontFile must accept. A failed
    // ASSERT here only returns from this helper, and the calling test goes on.
    FXFileStream stream;
    ASSERT_TRUE(stream.open(path.c_str(), FXStreamSave, 8192));
    stream << text;
    ASSERT_TRUE(stream.close());
}

TEST(FontFilePath, JoinsHomeAndNameAndIsEmptyWithoutHome)
{
    EXPECT_STREQ(FontFilePath("/home/ann").text(), "/home/ann/.vekfont");
    // An empty home gives an empty path, which both WriteFontFile and ReadFontFile refuse further
    // down.
    EXPECT_TRUE(FontFilePath("").empty());
}

TEST(FontFile, ReadsWhatTheToolkitStreamWrote)
{
    TempDir dir;
    const std::string path = dir.File(".vekfont");
    WriteWithToolkitStream(path, kDescription);
    FXString read;
    ASSERT_TRUE(ReadFontFile(path.c_str(), read));
    EXPECT_STREQ(read.text(), kDescription);
}

TEST(FontFile, ToolkitStreamReadsWhatWeWrote)
{
    TempDir dir;
    const std::string path = dir.File(".vekfont");
    // The name holds multibyte UTF-8, so the size check below proves the length counts bytes, not
    // characters.
    const FXString description("[Noto Sans \xE6\x97\xA5\xE6\x9C\xAC] 120 400 1 1 0 0");
    ASSERT_TRUE(WriteFontFile(path.c_str(), description));
    FXFileStream stream;
    ASSERT_TRUE(stream.open(path.c_str(), FXStreamLoad, 8192));
    FXString read;
    stream >> read;
    EXPECT_EQ(stream.status(), FXStreamOK);
    EXPECT_STREQ(read.text(), description.text());
    // Exactly the four length bytes plus the text, with no terminator or padding.
    EXPECT_EQ(ReadFileBytes(path).size(), 4u + description.length());
}

TEST(FontFile, WriteReplacesTheOldFileAndLeavesNoTemporary)
{
    TempDir dir;
    const std::string path = dir.File(".vekfont");
    WriteWithToolkitStream(path, "[Old Font] 90 400 1 1 0 0");
    ASSERT_TRUE(WriteFontFile(path.c_str(), kDescription));
    FXString read;
    ASSERT_TRUE(ReadFontFile(path.c_str(), read));
    EXPECT_STREQ(read.text(), kDescription);
    std::string listing;
    // ls -A also lists hidden names, so any leftover file beside the font file would show in the
    // listing.
    RunCommand("ls -A " + ShellQuote(dir.Path()), &listing);
    EXPECT_EQ(listing, ".vekfont\n");
}

TEST(FontFile, WriteRefusesWhatCouldNotBeReadBack)
{
    TempDir dir;
    const std::string path = dir.File(".vekfont");
    EXPECT_FALSE(WriteFontFile("", kDescription));  // no home folder
    EXPECT_FALSE(WriteFontFile(path.c_str(), ""));
    EXPECT_FALSE(WriteFontFile(path.c_str(), FXString('x', kFontFileMaxText + 1)));
    // None of the three refused writes may have created the file.
    EXPECT_FALSE(PathExists(path));
    // Exactly kFontFileMaxText bytes is still accepted, so the limit is inclusive.
    EXPECT_TRUE(WriteFontFile(path.c_str(), FXString('x', kFontFileMaxText)));
}

TEST(FontFile, WriteOnAFullVolumeFailsAndKeepsTheOldFile)
{
    SmallVolume volume;
    if (!volume.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const std::string path = volume.File(".vekfont");
    WriteWithToolkitStream(path, "[Old Font] 90 400 1 1 0 0");
    // With no space left, the write must fail while the old file stays readable and unchanged, and
    // no file with the _VEK_TEMP suffix may remain.
    ASSERT_TRUE(volume.Fill());
    EXPECT_FALSE(WriteFontFile(path.c_str(), kDescription));
    FXString read;
    ASSERT_TRUE(ReadFontFile(path.c_str(), read));
    EXPECT_STREQ(read.text(), "[Old Font] 90 400 1 1 0 0");
    EXPECT_FALSE(PathExists(path + "_VEK_TEMP"));
}

// Every damaged file: the description stays as it was (the default font).
TEST(FontFile, RefusesDamagedFiles)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string text = kDescription;
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    const Case cases[] = {
        {"empty file", ""},
        {"length field cut short", std::string("\x05\x00", 2)},
        {"zero length", LengthThenText(0, "")},
        {"negative length", LengthThenText(-5, text)},
        {"length past the end", LengthThenText(n + 1, text)},
        {"huge length", LengthThenText(0x7FFFFFFF, text)},
        {"bytes after the text", LengthThenText(n, text + "junk")},
        {"length in the other byte order", LengthThenText(__builtin_bswap32(n), text)},
        {"longer than the limit", LengthThenText(kFontFileMaxText + 1, std::string(kFontFileMaxText + 1, 'x'))},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(".vekfont");
        WriteFileText(path, c.bytes);
        // Starting from a known value shows that a refusal leaves the description untouched.
        FXString description("default");
        EXPECT_FALSE(ReadFontFile(path.c_str(), description));
        EXPECT_STREQ(description.text(), "default");
        // The same bytes go straight to the decoder, so both the file path and the in-memory
        // decode must refuse each case.
        EXPECT_FALSE(DecodeFontFile(c.bytes, description));
    }
}

TEST(FontFile, RefusesWhatIsNotAReadableFile)
{
    TempDir dir;
    FXString description("default");
    EXPECT_FALSE(ReadFontFile("", description));
    EXPECT_FALSE(ReadFontFile(dir.File("missing").c_str(), description));
    // A directory is refused even though it exists.
    EXPECT_FALSE(ReadFontFile(dir.Path().c_str(), description));
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadFontFile(fifo.c_str(), description));  // would block if opened
    EXPECT_STREQ(description.text(), "default");
}

TEST(FontFile, AcceptsTheLimitAndOneByte)
{
    // The shortest non-empty text and the longest allowed both decode with their full length.
    for (const std::string& text : {std::string("x"), std::string(kFontFileMaxText, 'y')}) {
        FXString description;
        ASSERT_TRUE(DecodeFontFile(LengthThenText(static_cast<std::int32_t>(text.size()), text), description));
        EXPECT_EQ(description.length(), static_cast<FXint>(text.size()));
    }
}

}  // namespace
