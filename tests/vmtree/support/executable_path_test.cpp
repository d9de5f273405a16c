/*
 * Tests the support helpers that give the running program's own path and folder, read a symbolic
 * link's target as wide text, and make a time stamp. Each test calls a helper directly and
 * compares the result with values it builds itself.
 */
#include "vmtree/support/executable_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "vmtree/support/time_stamp.h"
#include "vmtree/support/wide_text.h"

namespace {

TEST(ExecutablePath, NamesThisTestAndItsFolder)
{
    std::wstring path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(WideToUtf8(path).find("test_vmtree_support_executable_path_test"),
              std::string::npos);
    std::wstring directory = GetExecutableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), L'/');
    // The folder ends in a slash and is a prefix of the full path, so a file name can be joined to
    // it with no separator.
    EXPECT_EQ(path.compare(0, directory.size(), directory), 0);
}

TEST(ExecutablePath, ReadLinkPathLimits)
{
    TempDir dir;
    std::string link = dir.File("link");
    // A slash plus 4094 characters makes a 4095-byte target, which must come back whole.
    std::string target = "/" + std::string(4094, 'x');
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(WideToUtf8(ReadLinkPath(link.c_str())), target);
    EXPECT_EQ(ReadLinkPath(dir.File("missing").c_str()), L"");
    std::string utf8Link = dir.File("utf8");
    ASSERT_EQ(symlink("/vm/\xC3\xA4", utf8Link.c_str()), 0);
    // The two UTF-8 bytes must decode into one wide character.
    EXPECT_EQ(ReadLinkPath(utf8Link.c_str()), (std::wstring{L'/', L'v', L'm', L'/', wchar_t(0xE4)}));
}

TEST(TimeStamp, FourteenDigitsYearFirst)
{
    std::wstring stamp = GetTimeStamp();
    ASSERT_EQ(stamp.size(), 14u);
    for (wchar_t c : stamp)
        EXPECT_TRUE(c >= L'0' && c <= L'9');
    EXPECT_EQ(stamp.compare(0, 2, L"20"), 0);
}

}  // namespace
