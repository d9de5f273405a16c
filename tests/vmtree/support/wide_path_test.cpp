/*
 * Checks the wide-string path helpers with table-driven cases: which paths count as absolute or
 * valid, splitting a path into folder, name, base and extension, stripping a trailing slash,
 * making a path relative to a base, and normalizing or resolving it against a base. Each table row
 * pairs an input with the expected outputs. Outputs are preset to a marker such as "?" or
 * "unchanged", so each case also shows whether the call wrote them.
 */
#include "vmtree/support/wide_path.h"

#include <gtest/gtest.h>

namespace {

TEST(WidePath, AbsoluteAndValid)
{
    EXPECT_TRUE(IsAbsolutePath(L"/"));
    EXPECT_TRUE(IsAbsolutePath(L"/vm/a"));
    // An empty string is not absolute, though the table below treats it as a valid path.
    EXPECT_FALSE(IsAbsolutePath(L""));
    EXPECT_FALSE(IsAbsolutePath(L"vm/a"));

    // Empty and relative paths, ".." included, are expected to be valid; a doubled slash, a drive
    // colon and any of , ; * ? " < > | make a path invalid.
    struct { const wchar_t* path; bool valid; } cases[] = {
        {L"", true},
        {L"/vm/my machine/a.vmx", true},
        {L"../x", true},
        {L"/vm//a", false},
        {L"C:/vm", false},
        {L"/vm/a,b", false},
        {L"/vm/a;b", false},
        {L"/vm/a*", false},
        {L"/vm/a?", false},
        {L"/vm/\"a\"", false},
        {L"/vm/<a>", false},
        {L"/vm/a|b", false},
    };
    // The failure message narrows each wchar_t to a char, which reads correctly only for these
    // ASCII paths.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidPath(c.path), c.valid) << std::string(c.path, c.path + wcslen(c.path));
}

TEST(WidePath, SplitPathAndFileName)
{
    // The folder keeps its trailing slash, and the extension comes after the last dot of the name
    // only: "/a.b/vm.x.vmdk" gives base "vm.x" and extension "vmdk", and the dot in "a.b" is
    // ignored.
    struct { std::wstring path, directory, name, base, extension; } cases[] = {
        {L"vm.vmx", L"", L"vm.vmx", L"vm", L"vmx"},
        {L"/a/", L"/a/", L"", L"", L""},
        {L"/a/vm.vmem", L"/a/", L"vm.vmem", L"vm", L"vmem"},
        {L"/a/vm", L"/a/", L"vm", L"vm", L""},
        {L"/a.b/vm.x.vmdk", L"/a.b/", L"vm.x.vmdk", L"vm.x", L"vmdk"},
        {L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring directory = L"?", name = L"?", base = L"?", extension = L"?";
        SplitPath(c.path, &directory, &name);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
        // Reset so that SplitFileName's own folder output is checked, not the value SplitPath left
        // behind.
        directory = L"?";
        SplitFileName(c.path, &directory, &base, &extension);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(extension, c.extension);
    }
    // Null outputs are passed to show each output is optional; the test only needs these calls to
    // return.
    SplitPath(L"/a/b", nullptr, nullptr);
    SplitFileName(L"/a/b.c", nullptr, nullptr, nullptr);
}

TEST(WidePath, StripTrailingSlashRemovesOne)
{
    // Of two trailing slashes only one is removed.
    std::wstring path = L"/a//";
    StripTrailingSlash(path);
    EXPECT_EQ(path, L"/a/");
    std::wstring empty;
    StripTrailingSlash(empty);
    EXPECT_EQ(empty, L"");
}

TEST(WidePath, ToRelativePath)
{
    // Base "/d/t/tree.xml" gives the folder "/d/t/"; for "/d/vms/x/" one step up reaches "/d/", so
    // the result is "../vms/x", without the trailing slash; a path equal to the folder gives "". A
    // relative path or an empty base returns false and writes the path itself.
    struct { std::wstring base, path, out; bool related; } cases[] = {
        {L"/d/t/tree.xml", L"/d/t/", L"", true},
        {L"/d/t/tree.xml", L"/d/vms/x/", L"../vms/x", true},
        {L"/d/t/tree.xml", L"/d/t/x/y", L"x/y", true},
        {L"/opt/vek/", L"/home/u/trees/a.xml", L"../../home/u/trees/a.xml", true},
        // Not absolute: no relative form, the path itself.
        {L"/d/t/tree.xml", L"vms/x/", L"vms/x", false},
        {L"", L"/d/x/", L"/d/x", false},
    };
    for (const auto& c : cases) {
        std::wstring out = L"?";
        EXPECT_EQ(ToRelativePath(c.base, c.path, out), c.related);
        EXPECT_EQ(out, c.out);
    }
}

// A relative form longer than the work buffer gives the path itself instead of throwing.
TEST(WidePath, ToRelativePathTooLongDoesNotThrow)
{
    std::wstring deepBase = L"/";
    // 2000 levels need 2000 "../" steps, 6000 characters, before the 200-character name is added.
    for (int i = 0; i < 2000; ++i)
        deepBase += L"a/";
    std::wstring path = L"/b/" + std::wstring(200, L'c') + L"/";
    std::wstring out;
    EXPECT_FALSE(ToRelativePath(deepBase, path, out));
    EXPECT_EQ(out, path.substr(0, path.size() - 1));
}

TEST(WidePath, NormalizeAndResolve)
{
    // An absolute path ignores the base, and climbing above the root or a 5000-character path
    // fails without touching out.
    struct { std::wstring path, base; bool ok; std::wstring out; } cases[] = {
        {L"/a/./b/../c", L"", true, L"/a/c"},
        {L"x/../y", L"/d/t", true, L"/d/t/y"},
        {L"../vms/x", L"/d/t", true, L"/d/vms/x"},
        {L"/e/f", L"/d/t", true, L"/e/f"},
        {L"../../..", L"/d", false, L"unchanged"},
        {std::wstring(5000, L'a'), L"/d", false, L"unchanged"},
    };
    for (const auto& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(ResolvePath(c.path, c.base, out), c.ok);
        EXPECT_EQ(out, c.out);
    }
    std::wstring out = L"unchanged";
    // A relative path stays relative and keeps its trailing slash.
    EXPECT_TRUE(NormalizePath(L"a/./b/", out));
    EXPECT_EQ(out, L"a/b/");
    out = L"unchanged";
    EXPECT_FALSE(NormalizePath(L"/..", out));
    EXPECT_EQ(out, L"unchanged");
}

}  // namespace
