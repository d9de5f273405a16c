// The snapshot state file: the stored configuration read, rewritten and written back inside its
// group, and the screenshot's bytes, on files built with decoy groups and broken layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/memory_watch.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"
#include "tests/support/vmss_builder.h"
#include "tests/support/vmx_fixture.h"
#include "vmtree/support/text_lines.h"
#include "vmtree/vmx/snapshot_state.h"
#include "vmtree/vmx/vmx_rewriter.h"

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Every test below stores this text as the configuration in its Snapshot group and compares the
// bytes read back with it, so it must fit each area size used here (1,024, 2,048 and 4,096 bytes).
const std::string kConfig = JoinLines(RealisticVmxLines(), true);

// cpu, Snapshot2 (a decoy name), Snapshot, memory, MKSVMX.
VmssLayout TypicalLayout(const Bytes& snapshotData, const Bytes& png)
{
    // The Snapshot group is third, at index 2, which ReadAmongDecoyGroups relies on when it adds
    // to layout.offsets[2]. Snapshot2 before it and memory after it check that the reader matches
    // the whole group name and not a prefix.
    VmssLayout layout;
    layout.groups = {DecoyGroup("cpu", 100), DecoyGroup("Snapshot2", 40),
                     {"Snapshot", snapshotData}, DecoyGroup("memory", 64),
                     {"MKSVMX", ScreenshotGroupData(png, 1, png.size())}};
    return layout;
}

// The layout goes to BuildVmss by pointer, and the tests read layout.offsets after this call to
// find where each group starts in the written file.
std::string WriteVmss(const TempDir& dir, VmssLayout* layout, const std::string& name = "m.vmss")
{
    const std::string path = dir.File(name);
    WriteFileBytes(path, BuildVmss(layout));
    return path;
}

// Adapts the pointer-style test code to ReadSnapshotConfig, which takes the area by reference.
// Both area and offset are outputs.
bool ReadConfig(const std::string& path, Bytes* area, u64* offset)
{
    return ReadSnapshotConfig(Wide(path), *area, offset);
}

// A typical state file whose configuration area has 2,048 bytes, read back.
struct TypicalFile {
    VmssLayout layout;
    std::string path;
    Bytes area;
    u64 offset = 0;
    bool read = false;

    // The initializers depend on the declaration order: layout must exist before path writes it,
    // and path before read reads it back. Reordering the fields would hand WriteVmss and
    // ReadConfig members that are not yet built.
    explicit TypicalFile(const TempDir& dir)
        : layout(TypicalLayout(SnapshotGroupData(kConfig, 2048), MakePng(4, 3))),
          path(WriteVmss(dir, &layout)), read(ReadConfig(path, &area, &offset)) {}
};

TEST(SnapshotConfig, ReadAmongDecoyGroups)
{
    TempDir dir;
    VmssLayout layout = TypicalLayout(SnapshotGroupData(kConfig, 4096), MakePng(4, 3));
    const std::string path = WriteVmss(dir, &layout);
    Bytes area;
    u64 offset = 0;
    ASSERT_TRUE(ReadConfig(path, &area, &offset));
    // The area starts 27 bytes into its group. GroupAndTagEdges damages bytes 0, 1, 2 and 26 of
    // that header, and it cuts a group to 26 bytes, which is refused as shorter than the tag.
    EXPECT_EQ(offset, layout.offsets[2] + 27);
    ASSERT_EQ(area.size(), 4096u);
    EXPECT_EQ(std::string(area.begin(), area.begin() + kConfig.size()), kConfig);
    // The area keeps the full size given to SnapshotGroupData, 4,096 here, not the text's length.
    // The byte just past the text is zero.
    EXPECT_EQ(area[kConfig.size()], 0);
}

TEST(SnapshotConfig, HeaderAndGroupTableEdges)
{
    struct Case { const char* name; uint32_t magic; uint32_t version; int decoys; bool ok; };
    // The group count is bounded. 126 decoys plus Snapshot make 127 groups, which are read, while
    // 127 decoys plus Snapshot make 128, which are refused.
    const Case cases[] = {
        {"typical", 0xBED2BED2u, 8, 3, true},
        {"bad magic", 0xBED2BED3u, 8, 3, false},
        {"version 7", 0xBED2BED2u, 7, 3, false},
        {"127 groups", 0xBED2BED2u, 8, 126, true},
        {"128 groups", 0xBED2BED2u, 8, 127, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        VmssLayout layout;
        layout.magic = c.magic;
        layout.version = c.version;
        for (int i = 0; i < c.decoys; ++i)
            layout.groups.push_back(DecoyGroup("group" + std::to_string(i), 16));
        layout.groups.push_back({"Snapshot", SnapshotGroupData("a = \"b\"\n", 64)});
        const std::string path = WriteVmss(dir, &layout);
        // The outputs are filled with sentinels first. A failed read must leave them exactly as
        // they were, which the check below verifies.
        Bytes area = {1, 2};
        u64 offset = 99;
        EXPECT_EQ(ReadConfig(path, &area, &offset), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(area, (Bytes{1, 2})) << c.name;
            EXPECT_EQ(offset, 99u) << c.name;
        }
        // None of these layouts has an MKSVMX group, so the screenshot read fails for every case
        // and must leave the {7} sentinel untouched.
        Bytes png = {7};
        EXPECT_FALSE(ReadSnapshotScreenshot(Wide(path), png)) << c.name;   // no MKSVMX group
        EXPECT_EQ(png, Bytes{7});
    }
    Bytes area;
    u64 offset;
    EXPECT_FALSE(ReadConfig("/nonexistent/m.vmss", &area, &offset));
}

TEST(SnapshotConfig, GroupAndTagEdges)
{
    const Bytes good = SnapshotGroupData("a = \"b\"\n", 64);
    // Each damaged copy changes one byte of an otherwise valid 64-byte Snapshot group, so a
    // failure points at that byte alone.
    auto damaged = [&](size_t at, unsigned char value) {
        Bytes data = good;
        data[at] = value;
        return data;
    };
    struct Case { const char* name; std::vector<VmssGroup> groups; bool ok; size_t areaSize; };
    // The area bound is 16,384 bytes, and 16,385 is refused. Only the first group named exactly
    // Snapshot is used: a broken first entry fails even when a good one follows. A good first
    // entry succeeds with its 64-byte area, even when a broken Snapshot comes after it.
    const Case cases[] = {
        {"area of 16,384", {{"Snapshot", SnapshotGroupData("x", 16384)}}, true, 16384},
        {"area of 16,385", {{"Snapshot", SnapshotGroupData("x", 16385)}}, false, 0},
        {"area of 0", {{"Snapshot", SnapshotGroupData("", 0)}}, true, 0},
        {"area longer than its group",
         {{"Snapshot", Bytes(good.begin(), good.end() - 1)}, DecoyGroup("next", 64)}, false, 0},
        {"group shorter than the tag", {{"Snapshot", Bytes(good.begin(), good.begin() + 26)}}, false, 0},
        {"only Snapshot2", {{"Snapshot2", good}}, false, 0},
        {"name with a longer tail", {{"SnapshotX", good}}, false, 0},
        {"tag byte", {{"Snapshot", damaged(0, 0x3E)}}, false, 0},
        {"name length", {{"Snapshot", damaged(1, 8)}}, false, 0},
        {"name", {{"Snapshot", damaged(2, 'C')}}, false, 0},
        {"word after the length", {{"Snapshot", damaged(26, 1)}}, false, 0},
        {"first entry broken, second good",
         {{"Snapshot", damaged(0, 0)}, {"Snapshot", good}}, false, 0},
        {"decoy before the first good entry",
         {{"Snapshot2", damaged(0, 0)}, {"Snapshot", good}, {"Snapshot", damaged(0, 0)}}, true, 64},
    };
    for (const Case& c : cases) {
        TempDir dir;
        VmssLayout layout;
        layout.groups = c.groups;
        const std::string path = WriteVmss(dir, &layout);
        Bytes area;
        u64 offset = 0;
        EXPECT_EQ(ReadConfig(path, &area, &offset), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(area.size(), c.areaSize) << c.name;
        }
    }
}

// The whole path of a suspended parent's child: read, split, rewrite, pack, write into a copy.
TEST(SnapshotConfig, RewrittenInPlaceInsideItsGroup)
{
    TempDir dir;
    TypicalFile file(dir);
    ASSERT_TRUE(file.read);
    const std::string& parent = file.path;
    Bytes& area = file.area;
    const u64 offset = file.offset;
    std::vector<std::string> lines;
    // The area holds the configuration text, zero-padded to the end. It is split into lines here,
    // then rewritten and packed back into the same buffer.
    ASSERT_TRUE(SplitMultiString(reinterpret_cast<const char*>(area.data()),
                                 static_cast<u32>(area.size()), lines));
    // Three disk names and the nvram name are replaced. The expected text built below applies the
    // same four replacements to kConfig.
    ASSERT_TRUE(RewriteVmxLines(lines, RealisticVmx::Disks(),
                                {L"b_VEK.vmdk", L"w_VEK.vmdk", L"s_VEK.vmdk"}, L"c.nvram", false));
    ASSERT_TRUE(PackSnapshotConfig(lines, area));
    // The area must keep its size of 2,048 bytes, because WriteSnapshotConfig writes it over the
    // same span of the file.
    ASSERT_EQ(area.size(), 2048u);

    const std::string child = dir.File("child.vmss");
    // The write goes into a copy, so the parent stays as it was and serves as the reference for
    // every byte outside the area.
    ASSERT_EQ(RunCommand("cp " + ShellQuote(parent) + " " + ShellQuote(child)), 0);
    ASSERT_TRUE(WriteSnapshotConfig(Wide(child), offset, area));

    std::string expected = kConfig;
    for (auto pair : {std::make_pair("Boot disk.vmdk", "b_VEK.vmdk"),
                      std::make_pair("Windows 10 x64.vmdk", "w_VEK.vmdk"),
                      std::make_pair("Scratch space.vmdk", "s_VEK.vmdk"),
                      std::make_pair("Windows 10 x64.nvram", "c.nvram")})
        expected.replace(expected.find(pair.first), std::strlen(pair.first), pair.second);
    const Bytes before = ReadFileBytes(parent), after = ReadFileBytes(child);
    ASSERT_EQ(before.size(), after.size());
    // Outside [offset, offset + 2048) every byte must equal the parent's. Inside it, the bytes
    // must be the rewritten text followed by zero bytes up to the area's end.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < offset || i >= offset + 2048) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the area changed";
        } else {
            const size_t at = i - offset;
            ASSERT_EQ(after[i], at < expected.size() ? (unsigned char)expected[at] : 0) << at;
        }
    }
    EXPECT_EQ(ReadFileBytes(parent), before);
}

TEST(SnapshotConfig, PackingNeedsOneZeroByte)
{
    Bytes area(10, 0x55);
    // The two lines take 6 + 3 = 9 bytes, and a zero terminator makes 10, so the 10-byte area is
    // filled exactly. A 9-byte area has no room for the zero byte, so packing fails and leaves
    // those bytes untouched.
    EXPECT_TRUE(PackSnapshotConfig({"abcd\r\n", "xyz"}, area));
    EXPECT_EQ(area, (Bytes{'a', 'b', 'c', 'd', '\r', '\n', 'x', 'y', 'z', 0}));
    Bytes full(9, 0x55);
    EXPECT_FALSE(PackSnapshotConfig({"abcd\r\n", "xyz"}, full));
    EXPECT_EQ(full, Bytes(9, 0x55));
    Bytes empty;
    // An empty area cannot hold even the zero byte that follows an empty line.
    EXPECT_FALSE(PackSnapshotConfig({""}, empty));
}

TEST(SnapshotConfig, WriteBackRefusesAnotherLayout)
{
    TempDir dir;
    TypicalFile file(dir);
    ASSERT_TRUE(file.read);
    const std::string& path = file.path;
    const Bytes& area = file.area;
    const u64 offset = file.offset;

    VmssLayout smaller = TypicalLayout(SnapshotGroupData(kConfig, 1024), MakePng(4, 3));
    const std::string other = WriteVmss(dir, &smaller, "other.vmss");
    const Bytes original = ReadFileBytes(other);
    // The other file's area is 1,024 bytes, so the offset and 2,048-byte area read from the
    // typical file do not match its layout. The write is refused there, at an offset one byte off,
    // and on a missing file. The other file must stay byte for byte the same.
    EXPECT_FALSE(WriteSnapshotConfig(Wide(other), offset, area));
    EXPECT_FALSE(WriteSnapshotConfig(Wide(path), offset + 1, area));
    EXPECT_FALSE(WriteSnapshotConfig(Wide(dir.File("missing.vmss")), offset, area));
    EXPECT_EQ(ReadFileBytes(other), original);
}

TEST(SnapshotScreenshot, ImageBytesAndEdges)
{
    const Bytes png = MakePng(6, 5);
    struct Case { const char* name; Bytes data; bool ok; Bytes image; };
    Bytes badCount = ScreenshotGroupData(png, 0, png.size());
    Bytes badTag = ScreenshotGroupData(png, 1, png.size());
    // These indices are positions within the MKSVMX group's data. Each corrupts one field of the
    // tags before the image bytes.
    badTag[35] = 0x3E;
    Bytes badName = ScreenshotGroupData(png, 1, png.size());
    badName[40] = 'X';
    Bytes badFirstTag = ScreenshotGroupData(png, 1, png.size());
    badFirstTag[1] = 28;
    const Bytes tagsOnly = ScreenshotGroupData(Bytes(), 1, 0);
    // A screenshot count of 2 still yields the image. A length shorter than the stored bytes
    // yields only that prefix. A length past the data, or one that does not fit in 32 bits, is
    // refused.
    const Case cases[] = {
        {"whole image", ScreenshotGroupData(png, 1, png.size()), true, png},
        {"two screenshots", ScreenshotGroupData(png, 2, png.size()), true, png},
        {"image shorter than the data", ScreenshotGroupData(png, 1, 10), true, Bytes(png.begin(), png.begin() + 10)},
        {"empty image", ScreenshotGroupData(Bytes(), 1, 0), true, Bytes()},
        {"image longer than the data", ScreenshotGroupData(png, 1, png.size() + 1), false, {}},
        {"length beyond 32 bits", ScreenshotGroupData(png, 1, (1ull << 32) + 10), false, {}},
        {"no screenshots", badCount, false, {}},
        {"image tag byte", badTag, false, {}},
        {"image tag name", badName, false, {}},
        {"count tag name length", badFirstTag, false, {}},
        {"group too short for the tags", Bytes(tagsOnly.begin(), tagsOnly.end() - 1), false, {}},
        {"empty group", Bytes(), false, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        VmssLayout layout;
        // The decoys named MKSVMX2 before the group and after behind it check that the reader
        // finds the exact name and stops at the group's end.
        layout.groups = {DecoyGroup("MKSVMX2", 80), {"MKSVMX", c.data}, DecoyGroup("after", 32)};
        const std::string path = WriteVmss(dir, &layout);
        Bytes image = {9};
        EXPECT_EQ(ReadSnapshotScreenshot(Wide(path), image), c.ok) << c.name;
        // A failed read must leave the {9} sentinel as it was.
        EXPECT_EQ(image, c.ok ? c.image : Bytes{9}) << c.name;
    }
}

// Sets the size field of the first group's table entry.
void SetFirstGroupSize(Bytes* file, uint64_t size)
{
    // The value is stored little-endian over 8 bytes, with byte i taking bits 8i to 8i+7. For
    // example, 0x2000000 becomes 00 00 00 02 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        (*file)[12 + 72 + i] = static_cast<unsigned char>(size >> (8 * i));
}

TEST(SnapshotScreenshot, GroupSizeBounds)
{
    // The declared size decides before anything is read: 0x2000000 bytes are read (and must be
    // there), one more is refused at once.
    TempDir dir;
    const Bytes png = MakePng(2, 2);
    for (uint64_t declared : {0x2000000ull, 0x2000001ull}) {
        VmssLayout layout;
        layout.groups = {{"MKSVMX", ScreenshotGroupData(png, 1, png.size())}};
        Bytes file = BuildVmss(&layout);
        SetFirstGroupSize(&file, declared);
        // The file is zero-padded to the group's start plus the declared size, so the accepted
        // case really has all 0x2000000 bytes to read.
        file.resize(layout.offsets[0] + declared, 0);
        const std::string path = dir.File("big.vmss");
        WriteFileBytes(path, file);
        Bytes image;
        EXPECT_EQ(ReadSnapshotScreenshot(Wide(path), image), declared == 0x2000000ull) << declared;
        if (declared == 0x2000000ull) {
            EXPECT_EQ(image, png);
        }
    }
}

// A group table that claims the largest screenshot group in a file of a few hundred bytes:
// refused before memory is taken for the group.
TEST(SnapshotScreenshot, AGroupBeyondTheFileIsRefusedBeforeItsMemoryIsTaken)
{
    TempDir dir;
    const Bytes png = MakePng(2, 2);
    VmssLayout layout;
    layout.groups = {{"MKSVMX", ScreenshotGroupData(png, 1, png.size())}};
    Bytes file = BuildVmss(&layout);
    // The group claims the largest size the reader accepts, but the file holds only a few hundred
    // bytes. A refusal within 4 << 20 bytes (4 MiB) shows that the size is checked against the
    // file before any buffer is taken.
    SetFirstGroupSize(&file, VMSS_MAX_SCREENSHOT_GROUP_BYTES);
    const std::string path = dir.File("short.vmss");
    WriteFileBytes(path, file);
    ExpectFinishesWithinMemory(5, 4 << 20, [&] {
        Bytes image;
        EXPECT_FALSE(ReadSnapshotScreenshot(Wide(path), image));
    });
}

// A FIFO, device or folder under the state file's name fails at once, for reading the stored
// configuration or the screenshot and for writing the configuration back.
TEST(SnapshotState, FilesThatAreNoRegularFilesFailAtOnce)
{
    TempDir dir;
    // A watchdog bounds the whole loop, so a read that blocked on a FIFO would fail the test
    // instead of hanging it.
    ExpectFinishesWithin(20, [&] {
        for (const std::string& path : MakeNotRegularFiles(dir)) {
            std::vector<u8> area;
            u64 offset = 0;
            std::vector<u8> png;
            EXPECT_FALSE(ReadSnapshotConfig(Wide(path), area, &offset)) << path;
            EXPECT_FALSE(ReadSnapshotScreenshot(Wide(path), png)) << path;
            // The write uses offset 0 and an 8-byte area. It must fail because of what the path
            // is, before any layout check would apply.
            EXPECT_FALSE(WriteSnapshotConfig(Wide(path), 0, std::vector<u8>(8, 'x'))) << path;
        }
    });
}

}  // namespace
