// Grain fills and commits along a chain: a child made independent holds all its parent's
// data; a fill from a VMDK parent copies only what that parent holds itself; a commit writes
// the child's grains into the parent. Results are judged by reopening and by qemu-img.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/sparse_fill.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// 66536 sectors in all, so each whole-disk buffer below is SECTORS * 512 = 34,066,432 bytes, which
// still fits the uint32_t lengths passed to the read calls.
const uint32_t SECTORS = 65536 + 1000;  // the last grain is partial

// An empty monolithic sparse child of hint, made by the library; its own CID is cid.
void MakeChild(const std::string& path, const std::string& hint, const std::string& parentCid,
               const std::string& cid)
{
    // A zero disk of the same size is the creation source, so the new child copies no data and
    // starts with every grain a hole.
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    DISK_GEOMETRY geometry = {SECTORS, 0, 0, 512};
    ASSERT_EQ(ImageOpenZeroDisk(&zero, &geometry), DISK_OK);
    // parentCID and parentFileNameHint tie the child to its parent, and the extent line names the
    // file by its base name only, the text after the last '/'.
    std::string text = "# Disk DescriptorFile\nversion=1\nCID=" + cid + "\nparentCID=" +
                       parentCid + "\ncreateType=\"monolithicSparse\"\nparentFileNameHint=\"" +
                       hint + "\"\n\n# Extent description\nRW " + std::to_string(SECTORS) +
                       " SPARSE \"" + path.substr(path.rfind('/') + 1) + "\"\n";
    // NUL padding brings the descriptor to 20 sectors, matching the 20 passed beside text.data()
    // below.
    text.resize(20 * 512, '\0');
    ASSERT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero, NULL, NULL, 20, text.data(), 4, 0,
                                     SECTORS, false, false, false, NULL, NULL, SECTORS),
              DISK_OK);
    ImageClose(&zero);
}

// Writes through the whole chain, then copies the same bytes into mirror at the same byte offset,
// so the fixture's image keeps matching what the top disk reads.
void WriteAt(const std::string& path, uint64_t offset, const Bytes& data, Bytes* mirror)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, path.c_str(), false), DISK_OK);
    ASSERT_EQ(ImageWrite(&handle, offset, (uint32_t)data.size(), data.data()), DISK_OK);
    ImageClose(&handle);
    std::copy(data.begin(), data.end(), mirror->begin() + offset);
}

// Opens only the sparse extent, with no parent, so every byte read comes from grains the file
// holds itself; equality with image therefore shows the file no longer needs its parent.
Bytes ReadExtentAlone(const std::string& path)
{
    VMDK_SPARSE_EXTENT extent;
    Bytes out((size_t)SECTORS * 512);
    EXPECT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), true, false, NULL, NULL, 0, SECTORS),
              DISK_OK);
    EXPECT_EQ(VmdkSparseRead(&extent, 0, (uint32_t)out.size(), out.data()), DISK_OK);
    VmdkSparseExtentClose(&extent);
    return out;
}

// Progress record: how many times the callback ran and the last done value it was given.
struct Counter {
    uint64_t calls = 0;
    uint64_t last = 0;
};

// The second argument goes unused; the callback returns true on every call.
bool Count(u64 done, u64, void* user)
{
    Counter* counter = static_cast<Counter*>(user);
    counter->calls++;
    counter->last = done;
    return true;
}

class ChainFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seed 7 in both the raw file and the in-memory pattern, so image starts out as exactly
        // what base reads.
        WritePatternRaw(dir.File("raw.img"), SECTORS, 7);
        QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("base.vmdk"), "monolithicSparse");
        image.resize((size_t)SECTORS * 512);
        PatternFill(0, (uint32_t)image.size(), 7, image.data());
        // mid's parentCID is base's real CID read from its descriptor; top's parentCID "00000001"
        // is mid's own CID, which closes the chain.
        MakeChild(dir.File("mid.vmdk"), "base.vmdk", DescriptorCid(dir.File("base.vmdk")), "00000001");
        MakeChild(dir.File("top.vmdk"), "mid.vmdk", "00000001", "00000002");
        // mid holds one grain in the middle and the last, partial grain; top holds one grain.
        WriteAt(dir.File("mid.vmdk"), 300 * 512, Bytes(4096, 0xA1), &image);
        // 1536 bytes are three sectors starting at SECTORS - 3, so this write ends at the last
        // byte of the disk, inside the partial last grain.
        WriteAt(dir.File("mid.vmdk"), (uint64_t)(SECTORS - 3) * 512, Bytes(1536, 0xA2), &image);
        // Byte 70000 lies inside sector 136 (69632..70143), and 100 bytes end at 70100, so this is
        // a write of less than one sector into the top child.
        WriteAt(dir.File("top.vmdk"), 70000, Bytes(100, 0xB1), &image);
    }
    TempDir dir;
    Bytes image;  // what top reads as
};

TEST_F(ChainFixture, FillFromImageMakesTheChildIndependent)
{
    DISK_HANDLE parent;
    ImageHandleInit(&parent);
    ASSERT_EQ(ImageOpenByPath(&parent, dir.File("mid.vmdk").c_str(), true), DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    // top is opened for writing, since the fill stores grains into it.
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("top.vmdk").c_str(), false, false, NULL,
                                   NULL, 0, SECTORS),
              DISK_OK);
    Counter counter;
    ASSERT_EQ(VmdkSparseFillFromImage(&extent, &parent, 0, Count, &counter, SECTORS), DISK_OK);
    // Progress must have been reported at least once, and never past the disk's sector count.
    EXPECT_GT(counter.calls, 0u);
    EXPECT_LE(counter.last, SECTORS);
    // NULL callbacks are fine; a second fill finds nothing left to do.
    ASSERT_EQ(VmdkSparseFillFromImage(&extent, &parent, 0, NULL, NULL, SECTORS), DISK_OK);
    VmdkSparseExtentClose(&extent);
    ImageClose(&parent);
    // The handles are closed before the check, so it reads what reached the file.
    EXPECT_TRUE(ReadExtentAlone(dir.File("top.vmdk")) == image);
}

TEST_F(ChainFixture, FillFromVmdkCopiesOnlyTheParentsOwnGrains)
{
    VMDK_DISK mid;
    VmdkDiskInit(&mid);
    ASSERT_EQ(VmdkOpenFile(&mid, dir.File("mid.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("top.vmdk").c_str(), false, false, NULL,
                                   NULL, 0, SECTORS),
              DISK_OK);
    // mid opened with VMDK_PARENT_REQUIRED still carries base behind it; the test shows that only
    // mid's own grains are copied.
    ASSERT_EQ(VmdkSparseFillFromVmdk(&extent, &mid, 0, NULL, NULL, SECTORS), DISK_OK);
    u8 hole = 0;
    // Sectors 0..127 are held only by base, so they stay a hole in top.
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 0, 128, &hole), DISK_OK);
    EXPECT_EQ(hole, 1);  // base's data stays with base
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 300, 8, &hole), DISK_OK);
    EXPECT_EQ(hole, 0);
    // The last sector, inside the partial grain mid wrote, is now allocated in top.
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, SECTORS - 1, 1, &hole), DISK_OK);
    EXPECT_EQ(hole, 0);
    VmdkSparseExtentClose(&extent);
    VmdkClose(&mid);
    // top now reads the same over base alone: relink it and let qemu judge.
    Bytes bytes = ReadFileBytes(dir.File("top.vmdk"));
    // The search is limited to the first 21 * 512 bytes, where the descriptor text lies, so it
    // cannot match bytes inside grain data.
    std::string text(bytes.begin(), bytes.begin() + 21 * 512);
    std::string from = "parentCID=00000001\ncreateType=\"monolithicSparse\"\nparentFileNameHint=\"mid.vmdk\"";
    std::string to = "parentCID=" + DescriptorCid(dir.File("base.vmdk")) +
                     "\ncreateType=\"monolithicSparse\"\nparentFileNameHint=\"base.vmdk\"";
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    Bytes replaced(bytes.begin(), bytes.begin() + at);
    replaced.insert(replaced.end(), to.begin(), to.end());
    replaced.insert(replaced.end(), bytes.begin() + at + from.size(), bytes.end());
    // The new text is longer ("base.vmdk" alone is one character longer than "mid.vmdk"), so the
    // same count of bytes is dropped just before byte 21 * 512, from the descriptor's NUL padding;
    // every later offset stays in place, and the size check confirms it.
    replaced.erase(replaced.begin() + 21 * 512 - (to.size() - from.size()), replaced.begin() + 21 * 512);
    ASSERT_EQ(replaced.size(), bytes.size());
    WriteFileBytes(dir.File("top.vmdk"), replaced);
    WriteFileBytes(dir.File("expected.raw"), image);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(dir.File("top.vmdk"), dir.File("expected.raw"), &output))
        << output;
}

TEST_F(ChainFixture, CommitWritesTheChildsGrainsIntoTheParent)
{
    // The commit goes into a copy, so mid itself stays unchanged.
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dir.File("mid.vmdk")) + " " +
                         ShellQuote(dir.File("mid-copy.vmdk"))),
              0);
    DISK_HANDLE target;
    ImageHandleInit(&target);
    ASSERT_EQ(ImageOpenByPath(&target, dir.File("mid-copy.vmdk").c_str(), false), DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    // top is opened read-only, because the commit only reads it.
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("top.vmdk").c_str(), true, false, NULL,
                                   NULL, 0, SECTORS),
              DISK_OK);
    Counter counter;
    ASSERT_EQ(VmdkSparseCommitToImage(&extent, &target, 0, Count, &counter, SECTORS), DISK_OK);
    // top holds a single grain, from its 100-byte write, and the commit reports progress once.
    EXPECT_EQ(counter.calls, 1u);
    VmdkSparseExtentClose(&extent);
    Bytes got(image.size());
    // The copy sits over base, so reading it through the chain must give the full expected image.
    ASSERT_EQ(ImageRead(&target, 0, (uint32_t)got.size(), got.data()), DISK_OK);
    ImageClose(&target);
    EXPECT_TRUE(got == image);
}

TEST_F(ChainFixture, InheritChangesFromTheChain)
{
    VMDK_DISK top;
    VmdkDiskInit(&top);
    ASSERT_EQ(VmdkOpenFile(&top, dir.File("top.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_OK);
    VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    ASSERT_NE(change, nullptr);
    // The target is top's own descriptor, which has none of the ddb keys.
    EXPECT_TRUE(VmdkInheritChanges(&top, VmdkGetDescriptor(&top), change));
    EXPECT_EQ(change->adapterType.set, 1);
    EXPECT_EQ(change->adapterType.value, VMDK_ADAPTER_IDE);
    EXPECT_EQ(change->hwVersion.set, 1);
    EXPECT_EQ(change->heads.value, 16u);
    // The CID is not among the inherited values.
    EXPECT_EQ(change->cid.set, 0);
    // The block from VmdkChangeParamAlloc is released with MemFree.
    MemFree(change);
    VmdkClose(&top);
}

} // namespace

namespace {

// Copying a child with sourceHasParent keeps its holes, so the copy still needs the parent;
// without it every sector of the chain is copied.
TEST_F(ChainFixture, CreationFromAChildKeepsOrFillsItsHoles)
{
    DISK_HANDLE top;
    ImageHandleInit(&top);
    ASSERT_EQ(ImageOpenByPath(&top, dir.File("top.vmdk").c_str(), true), DISK_OK);
    const std::string own = dir.File("own.vmdk");
    const std::string all = dir.File("all.vmdk");
    // own is made with the tenth argument true and all with it false, so the two copies differ in
    // that one flag.
    ASSERT_EQ(VmdkSparseExtentCreate(own.c_str(), &top, NULL, NULL, 0, NULL, 4, 0, SECTORS, true,
                                     false, false, NULL, NULL, SECTORS),
              DISK_OK);
    ASSERT_EQ(VmdkSparseExtentCreate(all.c_str(), &top, NULL, NULL, 0, NULL, 4, 0, SECTORS, false,
                                     false, false, NULL, NULL, SECTORS),
              DISK_OK);
    ImageClose(&top);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, own.c_str(), true, true, NULL, NULL, 0, SECTORS),
              DISK_OK);
    u8 hole = 0;
    // Over the whole disk own holds some grains, so the range as a whole is not a hole.
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 0, SECTORS, &hole), DISK_OK);
    EXPECT_EQ(hole, 0);
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 0, 128, &hole), DISK_OK);
    EXPECT_EQ(hole, 1);
    // 70000 / 512 = 136, the sector of top's own write, which own kept.
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 70000 / 512, 1, &hole), DISK_OK);
    EXPECT_EQ(hole, 0);
    VmdkSparseExtentClose(&extent);
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, all.c_str(), true, true, NULL, NULL, 0, SECTORS),
              DISK_OK);
    Bytes got(image.size());
    // all is read without any parent and still matches the whole chain.
    ASSERT_EQ(VmdkSparseRead(&extent, 0, (uint32_t)got.size(), got.data()), DISK_OK);
    EXPECT_TRUE(got == image);
    // Pattern chunks by (chunk + 7) % 4: chunk 6 (sectors 768..895) is zeros and stayed a hole,
    // chunk 1 is random, chunk 0 zeros but for its marked sector 5.
    u8 unused = 0;
    // (6 + 7) % 4 = 1, (1 + 7) % 4 = 0 and (0 + 7) % 4 = 3 give the chunk kinds the comment above
    // names.
    EXPECT_EQ(VmdkSparseIsRangeUnused(&extent, NULL, 768, 128, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 1);
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 768, 128, &hole), DISK_OK);
    EXPECT_EQ(hole, 1);
    EXPECT_EQ(VmdkSparseIsRangeUnused(&extent, NULL, 128, 128, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 0);
    EXPECT_EQ(VmdkSparseIsRangeUnused(&extent, NULL, 0, 5, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 1);
    // Widening the range from 5 to 6 sectors takes in the marked sector 5.
    EXPECT_EQ(VmdkSparseIsRangeUnused(&extent, NULL, 0, 6, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 0);
    // A range that starts at SECTORS lies past the last sector and is refused as an argument
    // error.
    EXPECT_EQ(VmdkSparseIsRangeUnused(&extent, NULL, SECTORS, 1, &unused, NULL, NULL),
              DISK_ERR_ARGUMENT);
    VmdkSparseExtentClose(&extent);
}

} // namespace
