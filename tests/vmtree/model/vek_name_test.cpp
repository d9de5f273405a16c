// New node names: splitting a file name at its extension and putting the "_VEK" time-stamp
// suffix in place of an older one.
#include "vmtree/model/vek_name.h"

#include <gtest/gtest.h>

namespace {

// The suffix every case puts in place is "_VEK" with 14 digits after it. The rows with 13 or 15
// digits show that an old suffix counts only when it has exactly that many digits.
const std::wstring SUFFIX = L"_VEK20240102030405";

// One row of the split table: what labels a failure, the input name, and the stem and extension
// expected. In every row the stem followed by the extension gives the name back.
struct SplitCase {
    const char* what;
    std::wstring name, stem, extension;
};

TEST(SplitExtension, SplitsAtTheLastDotAfterTheLastSlash)
{
    // Only a dot after the last slash starts an extension, so "/vms/a.b/disk" has none. The
    // extension keeps its dot, so "name." splits into "name" and ".".
    const SplitCase cases[] = {
        {"plain name", L"vm.vmx", L"vm", L".vmx"},
        {"dot only in a folder name", L"/vms/a.b/disk", L"/vms/a.b/disk", L""},
        {"two dots: the second", L"disk.s001.vmdk", L"disk.s001", L".vmdk"},
        {"bare extension", L".vmx", L"", L".vmx"},
        {"no dot", L"nvram", L"nvram", L""},
        {"folder and file dots", L"/v.1/d.2.vmdk", L"/v.1/d.2", L".vmdk"},
        {"trailing dot", L"name.", L"name", L"."},
        {"empty", L"", L"", L""},
    };
    for (const SplitCase& c : cases) {
        // Both outputs start as "x", so a row that expects an empty string shows that
        // SplitExtension writes it rather than leaving the output as it was.
        std::wstring stem = L"x", extension = L"x";
        SplitExtension(c.name, &stem, &extension);
        EXPECT_EQ(stem, c.stem) << c.what;
        EXPECT_EQ(extension, c.extension) << c.what;
    }
}

TEST(SplitExtension, EitherOutputMayBeNull)
{
    std::wstring stem, extension;
    // A null output is skipped while the other is still written. The call with both null must only
    // return.
    SplitExtension(L"a.vmdk", &stem, nullptr);
    SplitExtension(L"a.vmdk", nullptr, &extension);
    SplitExtension(L"a.vmdk", nullptr, nullptr);
    // The stem comes from the first call and the extension from the second; the later calls leave
    // them as they were.
    EXPECT_EQ(stem, L"a");
    EXPECT_EQ(extension, L".vmdk");
}

struct NameCase {
    const char* what;
    std::wstring name, expected;
};

TEST(MakeVekName, ReplacesAnOldSuffixOrAppends)
{
    // A name is renamed only when it ends in "_VEK" in capitals with 14 digits, optionally
    // followed by '-' and exactly 8 hex digits of either case. The new suffix goes in its place
    // and the hex part stays after it. Any other ending keeps the whole name and appends the
    // suffix. With two suffixes, only the last one is replaced.
    const NameCase cases[] = {
        {"no suffix: appended", L"Windows", L"Windows" + SUFFIX},
        {"old suffix replaced", L"Windows_VEK20230101000000", L"Windows" + SUFFIX},
        {"13 digits: appended", L"Windows_VEK2023010100000", L"Windows_VEK2023010100000" + SUFFIX},
        {"15 digits: appended", L"W_VEK202301010000000", L"W_VEK202301010000000" + SUFFIX},
        {"hex part kept after", L"disk_VEK20230101000000-0a1B2c3D",
         L"disk" + SUFFIX + L"-0a1B2c3D"},
        {"7 hex digits: appended", L"d_VEK20230101000000-0a1b2c3",
         L"d_VEK20230101000000-0a1b2c3" + SUFFIX},
        {"non-hex digit: appended", L"d_VEK20230101000000-0a1b2c3g",
         L"d_VEK20230101000000-0a1b2c3g" + SUFFIX},
        {"lower-case vek: appended", L"w_vek20230101000000", L"w_vek20230101000000" + SUFFIX},
        {"last suffix only", L"a_VEK20230101000000_VEK20230202000000",
         L"a_VEK20230101000000" + SUFFIX},
        {"bare suffix", L"_VEK20230101000000", SUFFIX},
        {"empty name", L"", SUFFIX},
    };
    // MakeVekName treats the whole name as the stem, with no split at a dot.
    for (const NameCase& c : cases) EXPECT_EQ(MakeVekName(c.name, SUFFIX), c.expected) << c.what;
}

TEST(MakeVekFileName, RenamesTheStemAndKeepsTheExtension)
{
    // For "disk_VEK20230101000000-0a1b2c3d.vmdk", the stem up to the last dot is renamed as in
    // MakeVekName, giving "disk" + SUFFIX + "-0a1b2c3d". Then ".vmdk" is put back. A name without
    // an extension just gets the suffix.
    const NameCase cases[] = {
        {"vmx without suffix", L"Windows.vmx", L"Windows" + SUFFIX + L".vmx"},
        {"vmx with suffix", L"Windows_VEK20230101000000.vmx", L"Windows" + SUFFIX + L".vmx"},
        {"split disk with hex part", L"disk_VEK20230101000000-0a1b2c3d.vmdk",
         L"disk" + SUFFIX + L"-0a1b2c3d.vmdk"},
        {"inner dot", L"disk.s001.vmdk", L"disk.s001" + SUFFIX + L".vmdk"},
        {"no extension", L"nvram", L"nvram" + SUFFIX},
        {"bare extension", L".vmx", SUFFIX + L".vmx"},
        {"folder with a dot", L"/v.1/disk", L"/v.1/disk" + SUFFIX},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(MakeVekFileName(c.name, SUFFIX), c.expected) << c.what;
}

// The names depend on the name and the suffix alone: callers that make two nodes within one
// second must check that a name is free before they write.
TEST(MakeVekFileName, SameInputsGiveTheSameName)
{
    // Nothing but the two arguments goes into the result: no clock and no check of the disk.
    EXPECT_EQ(MakeVekFileName(L"a.vmdk", SUFFIX), MakeVekFileName(L"a.vmdk", SUFFIX));
}

}  // namespace
