// Costs that follow a disk's data, not its capacity: an empty child of a 256 GiB disk and a
// merge into a 256 GiB parent that holds little take room on the disk by what they hold. The
// files read as qemu-img expects all the same.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "disklib/base/file_replace.h"
#include "disklib/vmdk/sparse_extent.h"
#include "disklib/vmdk/vmdk_chain.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

const unsigned long long MiB = 1ull << 20;

unsigned long long Allocated(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (unsigned long long)info.st_blocks * 512 : ~0ull;
}

// A monolithic sparse disk of capacityGiB made by qemu-img with 1 MiB of data at its start
// and end.
std::string MakeBigParent(const TempDir& dir, unsigned long long capacityGiB = 256)
{
    const std::string parent = dir.File("big.vmdk");
    const unsigned long long lastMiB = (capacityGiB << 30) - MiB;
    EXPECT_EQ(RunCommand("qemu-img create -q -f vmdk " + ShellQuote(parent) + " " +
                         std::to_string(capacityGiB) + "G && qemu-io -c 'write -P 17 0 1M' -c "
                         "'write -P 18 " + std::to_string(lastMiB) + " 1M' " +
                         ShellQuote(parent) + " > /dev/null"),
              0);
    return parent;
}

// Calls of one kind ("syscr:" reads, "syscw:" writes) this process has made so far.
unsigned long long IoCalls(const char* kind)
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == kind)
            return value;
    return 0;
}

// The empty tables of a new child are a hole: its file takes a few blocks, not the 32 MiB
// (at 256 GiB) of zeros its two sets of tables span, and qemu-img reads it as its parent.
// Its directories (512 sectors each at the largest capacity, 2047 GiB) go out whole, in a
// handful of writes rather than one per sector.
TEST(VmdkCapacity, EmptyChildOfALargeDiskTakesLittleRoom)
{
    for (unsigned long long capacityGiB : {256ull, 2047ull}) {
        SCOPED_TRACE(std::to_string(capacityGiB) + " GiB");
        TempDir dir;
        const std::string parent = MakeBigParent(dir, capacityGiB);
        const std::string child = dir.File("child.vmdk");
        const unsigned long long before = IoCalls("syscw:");
        ASSERT_EQ(CreateChildOf(parent, child), DISK_OK);
        EXPECT_LT(IoCalls("syscw:") - before, 64u);
        EXPECT_LT(Allocated(child), 4 * MiB);
        std::string output;
        EXPECT_EQ(RunCommand("qemu-img check -q " + ShellQuote(child), &output), 0) << output;
        EXPECT_EQ(RunCommand("qemu-img compare -q " + ShellQuote(child) + " " +
                                 ShellQuote(parent),
                             &output),
                  0)
            << output;
    }
}

// The parent's copy keeps its holes: after a merge of 2 MiB the parent takes about what it
// took before plus the child's data, and reads as the child did.
TEST(VmdkCapacity, MergeKeepsTheParentsHoles)
{
    TempDir dir;
    const std::string parent = MakeBigParent(dir);
    const std::string child = dir.File("child.vmdk");
    ASSERT_EQ(CreateChildOf(parent, child), DISK_OK);
    ASSERT_EQ(RunCommand("qemu-io -c 'write -P 19 128G 2M' " + ShellQuote(child) + " > /dev/null"),
              0);
    const std::string expected = dir.File("expected.raw");
    ASSERT_EQ(RunCommand("qemu-img convert -O raw " + ShellQuote(child) + " " + ShellQuote(expected)), 0);
    const unsigned long long before = Allocated(parent);
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    ASSERT_EQ(VmdkMergeIntoParent(child.c_str(), parent.c_str(), &group, NULL, NULL), DISK_OK);
    TEXT_VIEW suffix = {FILE_REPLACE_DELETE_SUFFIX, 8};
    ASSERT_EQ(FileReplaceGroupCommit(&group, &suffix, true, false), DISK_OK);
    EXPECT_LT(Allocated(parent), before + 4 * MiB);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(parent, expected, &output)) << output;
}

// Opening loads and checks every grain table of both copies, 8,192 each at 256 GiB: they are
// read in runs, and runs the file system keeps as holes are not read at all. Grains in a few
// scattered tables still read back, read-only and writable (which also maps every grain).
TEST(VmdkCapacity, OpeningReadsTablesInRunsNotOneByOne)
{
    TempDir dir;
    const std::string parent = MakeBigParent(dir);
    ASSERT_EQ(RunCommand("qemu-io -c 'write -P 20 64G 64K' -c 'write -P 21 200G 64K' " +
                         ShellQuote(parent) + " > /dev/null"),
              0);
    const u32 sectors = (u32)(256ull << 30 >> 9);
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        VMDK_SPARSE_EXTENT extent;
        const unsigned long long before = IoCalls("syscr:");
        ASSERT_EQ(VmdkSparseExtentOpen(&extent, parent.c_str(), readOnly, false, NULL, NULL, 0,
                                       sectors),
                  DISK_OK);
        EXPECT_LT(IoCalls("syscr:") - before, 200u);
        const struct {
            unsigned long long offset;
            int pattern;
        } grains[] = {{0, 17}, {64ull << 30, 20}, {200ull << 30, 21}, {274876858368ull, 18},
                      {128ull << 30, 0}};
        for (const auto& grain : grains) {
            std::vector<unsigned char> bytes(65536, 0xEE);
            ASSERT_EQ(VmdkSparseRead(&extent, grain.offset, 65536, bytes.data()), DISK_OK);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), grain.pattern), 65536) << grain.offset;
        }
        VmdkSparseExtentClose(&extent);
    }
}

}  // namespace
