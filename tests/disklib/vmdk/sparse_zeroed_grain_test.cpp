// Zeroed grains: qemu-img (like VMware) marks a grain that the guest zeroed with the table
// entry 1 in extents whose header has the zeroed-grain flag. Such a grain reads as zeros,
// never from the parent, in reads, writes, queries, copies and every chain operation, each
// judged by qemu-img against the raw content qemu itself reads from the chain.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/byte_order.h"
#include "disklib/base/file_replace.h"
#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/vmdk_chain.h"
#include "disklib/vmdk/vmdk_create.h"
#include "tests/support/qemu_child.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const uint32_t kSectors = 8192;  // 64 grains
const uint64_t kGrain = 65536;

bool RunOk(const std::string& command)
{
    std::string output;
    int status = RunCommand(command, &output);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return status == 0;
}

// A qemu child with zeroed grains, stripped so that the library takes it as a child.
void MakeZeroedGrainChild(const std::string& parent, const std::string& child,
                          const std::string& writes)
{
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk -o zeroed_grain=on -b " + ShellQuote(parent) +
                      " -F vmdk " + ShellQuote(child)));
    StripChildDdbLines(child);
    ASSERT_TRUE(RunOk("qemu-io -f vmdk" + writes + " " + ShellQuote(child)));
}

std::string Io(const std::string& command)
{
    return " -c " + ShellQuote(command);
}

// g (qemu, the pattern) <- p <- c, both children made by qemu with zeroed grains:
// p zeroes grain 0 (random bytes in g) and grains 2 and 3 (a constant byte and a marked
// sector in g) and writes into grain 8; c writes into grain 0 over p's zeros and zeroes
// grain 4 (random bytes in g). Each expected_*.raw is what qemu reads from that disk.
class ZeroedChain {
public:
    ZeroedChain()
    {
        std::string raw = dir.File("g.img");
        WritePatternRaw(raw, kSectors, 4);  // chunks: random, zeros, constant, marked, ...
        QemuConvertRawToVmdk(raw, G(), "monolithicSparse");
        MakeZeroedGrainChild(G(), P(),
                             Io("write -z 0 64k") + Io("write -z 128k 128k") +
                                 Io("write -P 97 512k 4k"));
        MakeZeroedGrainChild(P(), C(), Io("write -P 102 4k 4k") + Io("write -z 256k 64k"));
        for (const char* name : {"g", "p", "c"})
            RunOk("qemu-img convert -f vmdk -O raw " + ShellQuote(dir.File(std::string(name) + ".vmdk")) +
                  " " + ShellQuote(Expected(name)));
    }

    std::string G() const { return dir.File("g.vmdk"); }
    std::string P() const { return dir.File("p.vmdk"); }
    std::string C() const { return dir.File("c.vmdk"); }
    std::string Expected(const std::string& name) const { return dir.File("expected_" + name + ".raw"); }

    static void ExpectQemuReads(const std::string& vmdk, const std::string& raw)
    {
        std::string output;
        EXPECT_TRUE(QemuCompareWithRaw(vmdk, raw, &output)) << vmdk << ": " << output;
    }

    TempDir dir;
};

TEXT_VIEW DeleteSuffix()
{
    TEXT_VIEW view = {FILE_REPLACE_DELETE_SUFFIX, (u32)strlen(FILE_REPLACE_DELETE_SUFFIX)};
    return view;
}

// Reads the whole disk through the library into a raw file and has qemu-img compare it.
void ExpectLibraryReads(const std::string& vmdk, const std::string& expected,
                        const std::string& scratch)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, vmdk.c_str(), true), DISK_OK) << vmdk;
    Bytes bytes((size_t)kSectors * 512);
    EXPECT_EQ(ImageRead(&handle, 0, (u32)bytes.size(), bytes.data()), DISK_OK);
    ImageClose(&handle);
    WriteFileBytes(scratch, bytes);
    EXPECT_TRUE(RunOk("qemu-img compare -f raw -F raw " + ShellQuote(scratch) + " " +
                      ShellQuote(expected)))
        << vmdk;
}

TEST(ZeroedGrains, QemuReadsTheFixtureAsIntended)
{
    ZeroedChain chain;
    Bytes g = ReadFileBytes(chain.Expected("g"));
    Bytes p = ReadFileBytes(chain.Expected("p"));
    Bytes c = ReadFileBytes(chain.Expected("c"));
    ASSERT_EQ(p.size(), (size_t)kSectors * 512);
    EXPECT_NE(Bytes(g.begin(), g.begin() + kGrain), Bytes(kGrain, 0));
    EXPECT_EQ(Bytes(p.begin(), p.begin() + kGrain), Bytes(kGrain, 0));
    EXPECT_EQ(Bytes(p.begin() + 2 * kGrain, p.begin() + 4 * kGrain), Bytes(2 * kGrain, 0));
    EXPECT_EQ(c[4096], 102);
    EXPECT_EQ(c[8192], 0);
    EXPECT_NE(Bytes(p.begin() + 4 * kGrain, p.begin() + 5 * kGrain), Bytes(kGrain, 0));
    EXPECT_EQ(Bytes(c.begin() + 4 * kGrain, c.begin() + 5 * kGrain), Bytes(kGrain, 0));
}

TEST(ZeroedGrains, ReadAsZerosNotAsTheParentsData)
{
    ZeroedChain chain;
    ExpectLibraryReads(chain.P(), chain.Expected("p"), chain.dir.File("read.raw"));
    ExpectLibraryReads(chain.C(), chain.Expected("c"), chain.dir.File("read.raw"));
}

// Without the flag in the header the entry 1 is a grain never written: it reads from the
// parent, as files of writers that know no zeroed grains expect.
TEST(ZeroedGrains, WithoutTheFlagEntryOneReadsFromTheParent)
{
    ZeroedChain chain;
    Bytes bytes = ReadFileBytes(chain.P());
    ASSERT_EQ(LoadLe32(bytes.data() + 8) & 4u, 4u);
    StoreLe32(bytes.data() + 8, LoadLe32(bytes.data() + 8) & ~4u);
    WriteFileBytes(chain.P(), bytes);
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, chain.P().c_str(), true), DISK_OK);
    Bytes grain(kGrain);
    ASSERT_EQ(ImageRead(&handle, 0, (u32)kGrain, grain.data()), DISK_OK);
    ImageClose(&handle);
    Bytes g = ReadFileBytes(chain.Expected("g"));
    EXPECT_EQ(grain, Bytes(g.begin(), g.begin() + kGrain));
}

// A write into a zeroed grain starts from zeros: the rest of the grain stays zero, not the
// parent's bytes. Zeros written into it change nothing in the file.
TEST(ZeroedGrains, WriteIntoAZeroedGrainStartsFromZeros)
{
    ZeroedChain chain;
    const size_t size = ReadFileBytes(chain.P()).size();
    WriteThrough(chain.P(), 2 * kGrain + 4096, Bytes(8192, 0), chain.Expected("p"));
    EXPECT_EQ(ReadFileBytes(chain.P()).size(), size);
    WriteThrough(chain.P(), 512, TestBytes(512, 1), chain.Expected("p"));
    WriteThrough(chain.P(), 3 * kGrain - 512, TestBytes(1024, 2), chain.Expected("p"));
    ZeroedChain::ExpectQemuReads(chain.P(), chain.Expected("p"));
    ExpectLibraryReads(chain.P(), chain.Expected("p"), chain.dir.File("read.raw"));
}

// A zeroed grain is allocated (its zeros hide the parent) and unused (it is all zeros,
// whatever the parent holds there).
TEST(ZeroedGrains, RangeQueries)
{
    ZeroedChain chain;
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, chain.P().c_str(), true), DISK_OK);
    const struct {
        const char* name;
        uint32_t grain;
        uint32_t grains;
        u8 hole;
        u8 unused;
    } cases[] = {
        {"zeroed over random parent data", 0, 1, 0, 1},
        {"zeroed grains over constant data", 2, 2, 0, 1},
        {"zeroed and untouched", 0, 2, 0, 1},
        {"untouched over parent zeros", 1, 1, 1, 1},
        {"untouched over random parent data", 4, 1, 1, 0},
        {"written", 8, 1, 0, 0},
    };
    for (const auto& c : cases) {
        u8 hole = 2, unused = 2;
        EXPECT_EQ(ImageIsRangeUnallocated(&handle, NULL, c.grain * 128, c.grains * 128, &hole),
                  DISK_OK);
        EXPECT_EQ(ImageIsRangeUnused(&handle, NULL, c.grain * 128, c.grains * 128, &unused, NULL,
                                     NULL),
                  DISK_OK);
        EXPECT_EQ(hole, c.hole) << c.name;
        EXPECT_EQ(unused, c.unused) << c.name;
    }
    ImageClose(&handle);
}

// A child whose grains are all zeroed or holes has no grain with a sector: new grains go
// right after its metadata, and the disk opens again after the write.
TEST(ZeroedGrains, ChildWithOnlyZeroedGrainsTakesNewGrains)
{
    ZeroedChain chain;
    std::string q = chain.dir.File("q.vmdk");
    MakeZeroedGrainChild(chain.G(), q, Io("write -z 0 256k"));
    std::string expected = chain.dir.File("expected_q.raw");
    ASSERT_TRUE(RunOk("qemu-img convert -f vmdk -O raw " + ShellQuote(q) + " " + ShellQuote(expected)));
    WriteThrough(q, 5 * kGrain + 512, TestBytes(512, 3), expected);
    WriteThrough(q, 1024, TestBytes(512, 4), expected);
    ZeroedChain::ExpectQemuReads(q, expected);
    ExpectLibraryReads(q, expected, chain.dir.File("read.raw"));
}

// The two copies of a table entry disagree after a write cut short between them. Zeros
// count as written data against a hole; between zeros and a grain the primary copy, which
// every writer stores first, holds the newer value.
TEST(ZeroedGrains, TableCopiesThatDisagree)
{
    ZeroedChain chain;
    const Bytes original = ReadFileBytes(chain.P());
    const size_t primary = (size_t)LoadLe32(original.data() + LoadLe64(original.data() + 56) * 512) * 512;
    const size_t copy = (size_t)LoadLe32(original.data() + LoadLe64(original.data() + 48) * 512) * 512;
    const uint32_t grain8 = LoadLe32(original.data() + primary + 4 * 8);
    ASSERT_GT(grain8, 1u);
    ASSERT_EQ(LoadLe32(original.data() + copy), 1u);
    const Bytes p = ReadFileBytes(chain.Expected("p"));
    const Bytes zeros(kGrain, 0);
    const Bytes written(p.begin() + 8 * kGrain, p.begin() + 9 * kGrain);
    const struct {
        const char* name;
        size_t at;
        uint32_t value;
        uint32_t grain;
        const Bytes* reads;
    } cases[] = {
        {"zeros in the primary, a hole in the copy", copy, 0, 0, &zeros},
        {"a hole in the primary, zeros in the copy", primary, 0, 0, &zeros},
        {"zeros in the primary, a grain in the copy", primary + 4 * 8, 1, 8, &zeros},
        {"a grain in the primary, zeros in the copy", copy + 4 * 8, 1, 8, &written},
    };
    for (const auto& c : cases) {
        Bytes bytes = original;
        StoreLe32(bytes.data() + c.at, c.value);
        WriteFileBytes(chain.P(), bytes);
        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        ASSERT_EQ(ImageOpenByPath(&handle, chain.P().c_str(), false), DISK_OK) << c.name;
        Bytes grain(kGrain);
        EXPECT_EQ(ImageRead(&handle, c.grain * kGrain, (u32)kGrain, grain.data()), DISK_OK);
        EXPECT_TRUE(grain == *c.reads) << c.name;
        // A write into the same table leaves a file that opens again.
        Bytes data = TestBytes(512, 5);
        EXPECT_EQ(ImageWrite(&handle, kGrain, 512, data.data()), DISK_OK) << c.name;
        ImageClose(&handle);
        ASSERT_EQ(ImageOpenByPath(&handle, chain.P().c_str(), true), DISK_OK) << c.name;
        ImageClose(&handle);
    }
}

int CopyDisk(const std::string& from, const std::string& to, const char* layout)
{
    DISK_HANDLE source;
    ImageHandleInit(&source);
    int result = ImageOpenByPath(&source, from.c_str(), true);
    if (result != DISK_OK)
        return result;
    VMDK_NEW_DISK_PARAM* param = NewDiskParam(VmdkLayoutNamed(layout), kSectors);
    result = VmdkCreateFromImage(to.c_str(), &source, NULL, NULL, NULL, param);
    MemFree(param);
    ImageClose(&source);
    return result;
}

TEST(ZeroedGrains, CopiesHoldTheZeros)
{
    ZeroedChain chain;
    for (const char* layout : {"monolithicSparse", "twoGbMaxExtentSparse", "streamOptimized"}) {
        for (const char* name : {"p", "c"}) {
            std::string copy = chain.dir.File(std::string("copy_") + name + "_" + layout + ".vmdk");
            ASSERT_EQ(CopyDisk(chain.dir.File(std::string(name) + ".vmdk"), copy, layout), DISK_OK)
                << layout;
            ZeroedChain::ExpectQemuReads(copy, chain.Expected(name));
        }
    }
}

// Merging p into g writes p's zeroed grains into g as zeros.
TEST(ZeroedGrains, MergeIntoParentWritesTheZeros)
{
    ZeroedChain chain;
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    ASSERT_EQ(VmdkMergeIntoParent(chain.P().c_str(), chain.G().c_str(), &group, NULL, NULL),
              DISK_OK);
    TEXT_VIEW suffix = DeleteSuffix();
    ASSERT_EQ(FileReplaceGroupCommit(&group, &suffix, true, false), DISK_OK);
    ZeroedChain::ExpectQemuReads(chain.G(), chain.Expected("p"));

    // c's zeroed grain goes into p, over p's hole that reads g's random bytes.
    ASSERT_EQ(VmdkMergeIntoParent(chain.C().c_str(), chain.P().c_str(), &group, NULL, NULL),
              DISK_OK);
    ASSERT_EQ(FileReplaceGroupCommit(&group, &suffix, true, false), DISK_OK);
    ZeroedChain::ExpectQemuReads(chain.P(), chain.Expected("c"));
}

// Making c independent fills only its holes: its zeroed grain stays zeros, and p's zeroed
// grains reach c's holes as zeros, not as g's data.
TEST(ZeroedGrains, MakeIndependentKeepsTheZeros)
{
    ZeroedChain chain;
    VMDK_FILE_SET set;
    ASSERT_EQ(VmdkMakeIndependent(chain.C().c_str(), chain.P().c_str(), &set, NULL, NULL),
              DISK_OK);
    TEXT_VIEW suffix = DeleteSuffix();
    ASSERT_EQ(VmdkFileSetCommit(&set, &suffix, false), DISK_OK);
    EXPECT_EQ(QemuInfoValue(chain.C(), "backing-filename"), "");
    ZeroedChain::ExpectQemuReads(chain.C(), chain.Expected("c"));
    ExpectLibraryReads(chain.C(), chain.Expected("c"), chain.dir.File("read.raw"));
}

// Absorbing p takes p's zeroed grains into c's holes as zeros held by c, so c keeps reading
// zeros there once it is linked to g.
TEST(ZeroedGrains, AbsorbParentTakesTheParentsZeros)
{
    ZeroedChain chain;
    VMDK_FILE_SET set;
    ASSERT_EQ(VmdkAbsorbParent(chain.C().c_str(), chain.P().c_str(), false, &set, NULL, NULL),
              DISK_OK);
    TEXT_VIEW suffix = DeleteSuffix();
    ASSERT_EQ(VmdkFileSetCommit(&set, &suffix, false), DISK_OK);
    EXPECT_EQ(QemuInfoValue(chain.C(), "backing-filename"), "g.vmdk");
    ZeroedChain::ExpectQemuReads(chain.C(), chain.Expected("c"));
    ExpectLibraryReads(chain.C(), chain.Expected("c"), chain.dir.File("read.raw"));
}

} // namespace
