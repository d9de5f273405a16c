// Child disks of library-made parents of every layout, in the parent's folder, another folder
// and with an absolute hint: qemu-img must see the chain and read the child as the parent
// overlaid with the child's writes, and the parent's files must stay as they were.
#include <string>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

const uint32_t kSectors = 66000;

enum Placement { SAME_FOLDER, OTHER_FOLDER, ABSOLUTE_HINT };

struct ChildCase {
    const char* layout;
    Placement placement;
};

std::string CaseName(const ::testing::TestParamInfo<ChildCase>& info)
{
    static const char* const placements[] = {"SameFolder", "OtherFolder", "AbsoluteHint"};
    return std::string(info.param.layout) + placements[info.param.placement];
}

class ChildOfEveryLayout : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ChildOfEveryLayout, ReadsAsParentOverlaidWithItsWrites)
{
    const VmdkLayout& layout = VmdkLayoutNamed(GetParam().layout);
    Placement placement = GetParam().placement;
    TempDir dir;
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("p")) + " " + ShellQuote(dir.File("c"))),
              0);
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, kSectors, 7);
    std::string parent = dir.File("p/parent.vmdk");
    ASSERT_EQ(CreateVmdkFromRaw(raw, parent, layout), DISK_OK);
    std::string child = placement == OTHER_FOLDER ? dir.File("c/child.vmdk")
                                                  : dir.File("p/child.vmdk");
    auto parentFiles = FolderDigests(dir.File("p"));

    ASSERT_EQ(CreateChildOf(parent, child, placement == ABSOLUTE_HINT), DISK_OK);
    std::string text = ReadFileText(child);
    const char* hint = placement == SAME_FOLDER    ? "parentFileNameHint=\"parent.vmdk\""
                       : placement == OTHER_FOLDER ? "parentFileNameHint=\"../p/parent.vmdk\""
                                                   : "";
    if (placement == ABSOLUTE_HINT)
        EXPECT_NE(text.find("parentFileNameHint=\"" + parent + "\""), std::string::npos) << text;
    else
        EXPECT_NE(text.find(hint), std::string::npos) << text;
    EXPECT_EQ(text.find("ddb."), std::string::npos) << text;
    EXPECT_EQ(QemuInfoValue(child, "create-type"),
              layout.split ? "twoGbMaxExtentSparse" : "monolithicSparse");
    EXPECT_EQ(QemuInfoValue(child, "parent-cid", 0), QemuInfoValue(child, "cid", 1));
    EXPECT_NE(QemuInfoValue(child, "cid", 1), "");

    // Writes: inside one grain, across a grain-table boundary, and at the last sector.
    std::string expected = dir.File("expected.raw");
    CopyFileForTest(raw, expected);
    WriteThrough(child, 4096 * 512 + 100, TestBytes(3000, 1), expected);
    WriteThrough(child, 65500ull * 512, TestBytes(200 * 512, 2), expected);
    WriteThrough(child, (kSectors - 1) * 512ull, TestBytes(512, 3), expected);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(child, expected, &output)) << output;
    EXPECT_TRUE(QemuCompareWithRaw(parent, raw, &output)) << output;
    for (const auto& file : parentFiles)
        EXPECT_EQ(FileDigest(dir.File("p/" + file.first)), file.second) << file.first;
}

std::vector<ChildCase> AllCases()
{
    std::vector<ChildCase> cases;
    for (const char* layout : {"monolithicSparse", "twoGbMaxExtentSparse", "monolithicFlat",
                               "twoGbMaxExtentFlat", "streamOptimized"}) {
        for (Placement placement : {SAME_FOLDER, OTHER_FOLDER, ABSOLUTE_HINT})
            cases.push_back({layout, placement});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Parents, ChildOfEveryLayout, ::testing::ValuesIn(AllCases()), CaseName);

TEST(VmdkCreateChild, ChildOfAChildNamesItsParentsCid)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("g.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("g.vmdk"), dir.File("p.vmdk")), DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("p.vmdk"), dir.File("c.vmdk")), DISK_OK);
    std::string c = dir.File("c.vmdk");
    EXPECT_EQ(QemuInfoValue(c, "parent-cid", 0), QemuInfoValue(c, "cid", 1));
    EXPECT_EQ(QemuInfoValue(c, "parent-cid", 1), QemuInfoValue(c, "cid", 2));
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(c, raw, &output)) << output;
}

// A monolithic child's descriptor lives in an area of 20 sectors; a parent text that makes it
// longer is refused before the child's file exists.
TEST(VmdkCreateChild, DescriptorLongerThanTheEmbeddedAreaIsRefused)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("f.vmdk"), VmdkLayoutNamed("monolithicFlat")),
              DISK_OK);
    std::string text = ReadFileText(dir.File("f.vmdk"));
    for (int i = 0; i < 200; i++)
        text += "# a comment line that the rewriter keeps in the child's text, line " +
                std::to_string(i) + "\n";
    WriteFileText(dir.File("f.vmdk"), text);
    EXPECT_EQ(CreateChildOf(dir.File("f.vmdk"), dir.File("c.vmdk")), DISK_ERR_FORMAT);
    EXPECT_FALSE(PathExists(dir.File("c.vmdk")));
}

// createType is compared without regard to case, as the parser reads it: a flat parent
// spelled in capitals still gets a sparse child.
TEST(VmdkCreateChild, ParentCreateTypeInAnyCase)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("f.vmdk"), VmdkLayoutNamed("monolithicFlat")),
              DISK_OK);
    std::string text = ReadFileText(dir.File("f.vmdk"));
    size_t at = text.find("monolithicFlat");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "MONOLITHICFLAT");
    WriteFileText(dir.File("f.vmdk"), text);
    ASSERT_EQ(CreateChildOf(dir.File("f.vmdk"), dir.File("c.vmdk")), DISK_OK);
    std::string child = ReadFileText(dir.File("c.vmdk"));
    EXPECT_NE(child.find("createType=\"monolithicSparse\""), std::string::npos) << child;
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, dir.File("c.vmdk").c_str(), true), DISK_OK);
    std::vector<unsigned char> data(3000 * 512);
    EXPECT_EQ(ImageRead(&handle, 0, (u32)data.size(), data.data()), DISK_OK);
    ImageClose(&handle);
    EXPECT_TRUE(data == ReadFileBytes(raw));
}

// A child whose files would be the parent's (or files the parent reads) is refused before
// anything is written.
TEST(VmdkCreateChild, NeverWritesOverTheParentsFiles)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("m.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("s.vmdk"), VmdkLayoutNamed("twoGbMaxExtentSparse")),
              DISK_OK);
    auto before = FolderDigests(dir.Path());
    struct Case {
        const char* parent;
        std::string child;
    } cases[] = {
        {"m.vmdk", dir.File("m.vmdk")},
        {"m.vmdk", dir.Path() + "/../" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/m.vmdk"},
        {"s.vmdk", dir.File("s.vmdk")},
        {"s.vmdk", dir.File("s-s002.vmdk")},
        {"s.vmdk", dir.File("s-s002.vmdk")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateChildOf(dir.File(c.parent), c.child), DISK_ERR_ARGUMENT) << c.child;
        EXPECT_TRUE(FolderDigests(dir.Path()) == before) << c.child;
    }
    // Extents of the child that would be the parent's own: child "s.vmdk" of a copy "t.vmdk"
    // whose extents were named after s.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) + " && ln s-s001.vmdk x-s001.vmdk"), 0);
    before = FolderDigests(dir.Path());
    EXPECT_EQ(CreateChildOf(dir.File("s.vmdk"), dir.File("x.vmdk")), DISK_ERR_ARGUMENT);
    EXPECT_TRUE(FolderDigests(dir.Path()) == before);
}

// Repeated '/' in the paths given count as one separator, as the system reads them: the hint
// names the parent the child really lies beside, never the disk of that name one folder up
// (a decoy with other contents here), and qemu-img reads the child over the right parent.
TEST(VmdkCreateChild, RepeatedSeparatorsNameTheRealParent)
{
    TempDir dir;
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("D/x")) + " " +
                         ShellQuote(dir.File("D/y"))),
              0);
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 3);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("D/x/g.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("D/x/s.vmdk"),
                                VmdkLayoutNamed("twoGbMaxExtentSparse")),
              DISK_OK);
    std::string decoyRaw = dir.File("decoy.img");
    WritePatternRaw(decoyRaw, 3000, 4);
    for (const char* decoy : {"D/g.vmdk", "D/s.vmdk"})
        ASSERT_EQ(CreateVmdkFromRaw(decoyRaw, dir.File(decoy), VmdkLayoutNamed("monolithicSparse")),
                  DISK_OK);
    struct Case {
        const char* child;
        const char* parent;   // as handed over
        bool absolute;
        std::string hint;
    } cases[] = {
        {"D/x//c.vmdk", "D/x/g.vmdk", false, "g.vmdk"},
        {"D//x//c2.vmdk", "D/x//g.vmdk", false, "g.vmdk"},
        {"D/x/.//c3.vmdk", "D//x/./g.vmdk", false, "g.vmdk"},
        {"D/y//c4.vmdk", "D/x//g.vmdk", false, "../x/g.vmdk"},
        {"D/x//c5.vmdk", "D//x//g.vmdk", true, dir.File("D/x/g.vmdk")},
        {"D/x//cs.vmdk", "D/x/s.vmdk", false, "s.vmdk"},
    };
    for (const Case& c : cases) {
        std::string child = dir.Path() + "/" + c.child;
        ASSERT_EQ(CreateChildOf(dir.Path() + "/" + c.parent, child, c.absolute), DISK_OK)
            << c.child;
        EXPECT_NE(ReadFileText(child).find("parentFileNameHint=\"" + c.hint + "\""),
                  std::string::npos)
            << c.child;
        EXPECT_EQ(QemuInfoValue(child, "backing-filename"), c.hint) << c.child;
        std::string expected = dir.File("expected.raw");
        CopyFileForTest(raw, expected);
        WriteThrough(child, 100 * 512, TestBytes(4096, 9), expected);
        std::string output;
        EXPECT_TRUE(QemuCompareWithRaw(child, expected, &output)) << c.child << ": " << output;
    }
}

} // namespace
