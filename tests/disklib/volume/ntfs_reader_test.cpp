// NTFS allocation maps against the $Bitmap that ntfscat reads, on volumes made by mkntfs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disklib/volume/fs/ntfs_reader.h"
#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"

namespace {

// One parameterised volume: name becomes the test-name suffix, sizeKiB is the image size handed to
// MakeNtfsImage, and options are extra arguments for it, such as "-c 512" for the cluster size.
struct NtfsCase {
    const char* name;
    uint64_t sizeKiB;
    const char* options;
};

class NtfsMap : public ::testing::TestWithParam<NtfsCase> {};

TEST_P(NtfsMap, MatchesBitmapFile)
{
    const NtfsCase& c = GetParam();
    TempDir dir;
    std::string content = MakeSampleTree(dir.Path(), "content");
    std::string image = dir.File("ntfs.img");
    ASSERT_TRUE(MakeNtfsImage(image, c.sizeKiB, c.options, content));
    std::vector<unsigned char> toolBitmap;
    // The tool's bitmap is read before the image is grown, so it describes the volume exactly as
    // it was made.
    ASSERT_TRUE(NtfsToolBitmap(image, &toolBitmap));
    // The 4096 extra bytes lie past the volume's last sector, and the loop at the end of the test
    // expects them to be reported as used.
    ASSERT_TRUE(RunOk("truncate -s +4096 " + ShellQuote(image)));  // sectors after the volume

    RawImage disk(image);
    ASSERT_EQ(disk.OpenResult(), DISK_OK);
    VOLUME volume;
    ASSERT_EQ(OpenWholeImageVolume(&disk, FS_KIND_NTFS, &volume), DISK_OK);
    const NTFS_READER* reader = static_cast<const NTFS_READER*>(volume.reader);
    // One bool per sector of the whole grown image, not just of the volume.
    std::vector<bool> used = VolumeMap(&volume, 0, disk.Sectors());
    uint32_t spc = reader->sectorsPerCluster;
    // One bit per cluster, rounded up to whole bytes: 4097 clusters need (4097 + 7) / 8 = 513
    // bytes.
    ASSERT_LE((reader->clusterCount + 7) / 8, toolBitmap.size());
    uint32_t freeClusters = 0;
    for (uint32_t cluster = 0; cluster < reader->clusterCount; cluster++) {
        // Bits are taken least significant first. Cluster 10, for example, is bit 2 of byte 1.
        bool inUse = (toolBitmap[cluster / 8] >> (cluster % 8)) & 1;
        freeClusters += !inUse;
        // Cluster c covers sectors c*spc to c*spc+spc-1. With spc 8, cluster 3 is sectors 24 to
        // 31.
        for (uint32_t s = 0; s < spc; s++)
            ASSERT_EQ(used[cluster * spc + s], inUse) << "cluster " << cluster;
    }
    // Requiring at least a quarter of the clusters free keeps a map that marks everything used
    // from passing the comparison above.
    EXPECT_GT(freeClusters, reader->clusterCount / 4);
    // The cast makes the product a size_t. Every sector from the end of the last whole cluster up
    // to the end of the grown image must count as used.
    for (size_t s = (size_t)reader->clusterCount * spc; s < used.size(); s++)
        ASSERT_TRUE(used[s]) << "sector " << s << " after the last cluster";
    VolumeDestroy(&volume);
}

// The lambda turns each case's name into its test suffix, e.g.
// Volumes/NtfsMap.MatchesBitmapFile/small_clusters.
INSTANTIATE_TEST_SUITE_P(
    Volumes, NtfsMap,
    ::testing::Values(NtfsCase{"default_clusters", 16 * 1024, ""},
                      NtfsCase{"small_clusters", 8 * 1024, "-c 512"},
                      NtfsCase{"large_clusters_and_records", 64 * 1024, "-c 16384"}),
    [](const ::testing::TestParamInfo<NtfsCase>& info) { return std::string(info.param.name); });

// Header 0x21 means one length byte (low nibble) and two offset bytes (high nibble). Length 0x18
// is 24 clusters, and the offset bytes 34 56 read little-endian give 0x5634. Each call starts with
// count at zero, and a null runs array only counts.
TEST(NtfsRunList, DecodesRelativeSignedOffsets)
{
    const unsigned char one[] = {0x21, 0x18, 0x34, 0x56, 0x00};
    NTFS_RUN runs[4] = {};
    uint32_t count = 0;
    ASSERT_TRUE(NtfsDecodeRunList(one, sizeof one, nullptr, &count));
    EXPECT_EQ(count, 1u);
    count = 0;
    ASSERT_TRUE(NtfsDecodeRunList(one, sizeof one, runs, &count));
    EXPECT_EQ(runs[0].firstCluster, 0x5634u);
    EXPECT_EQ(runs[0].clusterCount, 0x18u);

    // The second header 0x11 has one length byte (5) and one offset byte 0xFF. That byte is signed
    // (-1) and is added to the previous run's start, so 0x5634 - 1 = 0x5633.
    const unsigned char two[] = {0x21, 0x18, 0x34, 0x56, 0x11, 0x05, 0xFF, 0x00};
    count = 0;
    ASSERT_TRUE(NtfsDecodeRunList(two, sizeof two, runs, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(runs[1].firstCluster, 0x5633u);  // one cluster before the first run
    EXPECT_EQ(runs[1].clusterCount, 5u);

    // Header 0x01 has one length byte (7) and no offset bytes, which marks a sparse hole. The
    // holes counter picks it up.
    const unsigned char sparse[] = {0x21, 0x18, 0x34, 0x56, 0x01, 0x07, 0x00};
    uint32_t holes = 0;
    count = 0;
    ASSERT_TRUE(NtfsDecodeRunListWithHoles(sparse, sizeof sparse, nullptr, &count, &holes));
    EXPECT_EQ(holes, 1u);
}

TEST(NtfsRunList, RefusesMalformedLists)
{
    // Header 0x15 asks for five length bytes and 0x51 for five offset bytes, and both are refused
    // even though the buffer holds them. The empty list has no terminator at all.
    const std::vector<std::vector<unsigned char>> bad = {
        {0x21, 0x18, 0x34},              // runs out inside a run
        {0x21, 0x18, 0x34, 0x56},        // no terminating zero
        {0x15, 1, 2, 3, 4, 5, 6, 0x00},  // five length bytes
        {0x51, 1, 2, 3, 4, 5, 6, 0x00},  // five offset bytes
        {},
    };
    for (const auto& list : bad) {
        uint32_t count = 0;
        EXPECT_FALSE(NtfsDecodeRunList(list.data(), (uint32_t)list.size(), nullptr, &count));
    }
}

TEST(NtfsRecord, FixupChecksEveryStrideEnd)
{
    // A 1,024-byte record has two 512-byte strides. The last two bytes of each stride (510 and
    // 1022) must equal the sequence number at 48, and the fixup replaces them with the entries
    // saved at 50 and 52.
    std::vector<unsigned char> record(1024, 0);
    record[48] = 0x07;  // update sequence number 0x0007 at offset 48, then two entries
    record[50] = 0xAA;
    record[52] = 0xBB;
    record[510] = 0x07;
    record[1022] = 0x07;
    // Fixup rewrites the buffer, so it runs on a copy and the untouched original can be reused for
    // the torn case.
    std::vector<unsigned char> copy = record;
    // The count 3 covers the sequence number itself plus one entry per stride.
    ASSERT_TRUE(NtfsApplyFixup(copy.data(), 48, 3));
    EXPECT_EQ(copy[510], 0xAA);
    EXPECT_EQ(copy[1022], 0xBB);
    record[1022] = 0x08;  // a torn second sector
    EXPECT_FALSE(NtfsApplyFixup(record.data(), 48, 3));
}

uint32_t Le16(const std::vector<unsigned char>& b, size_t at)
{
    // Little-endian 16-bit read, widened to uint32_t.
    return b[at] | b[at + 1] << 8;
}

uint64_t Le64(const std::vector<unsigned char>& b, size_t at)
{
    // Bytes are read from the highest address down, so bytes 01 00 … 00 yield 1.
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = value << 8 | b[at + i];
    return value;
}

// Byte offset of the first attribute of a type in the MFT record at recordAt.
size_t AttributeOffset(const std::vector<unsigned char>& b, size_t recordAt, uint32_t type)
{
    // The 16-bit field at record offset 20 is the offset of the first attribute.
    size_t at = recordAt + Le16(b, recordAt + 20);
    // Only the low byte of each attribute type is compared, and 0xFF is the first byte of the end
    // marker. Each step adds the low 16 bits of the attribute's length at +4. If the type is
    // absent, the loop returns the end marker's offset.
    while (b[at] != type && b[at] != 0xFF)
        at += Le16(b, at + 4);
    return at;
}

TEST(NtfsMap, DamagedBootSectorsAndRecordsAreDeclined)
{
    TempDir dir;
    std::string clean = dir.File("clean.img");
    ASSERT_TRUE(MakeNtfsImage(clean, 3 * 1024, "-c 4096", ""));
    std::vector<unsigned char> original = ReadFileBytes(clean);
    // Boot sector offset 48 holds the $MFT cluster number. Multiplying by the 4096-byte cluster
    // size gives its byte offset.
    size_t mft = (size_t)Le64(original, 48) * 4096;
    // The signed byte -10 means 2^10 = 1024 bytes. By the same rule 0xF3 below is 8 KiB and 0xF7
    // is 512 bytes.
    ASSERT_EQ(original[64], 0xF6);  // 1,024-byte records
    size_t mftData = AttributeOffset(original, mft, 0x80);
    size_t mftName = AttributeOffset(original, mft, 0x30);
    // The run list is taken to start 64 bytes into the non-resident $DATA attribute. The "run list
    // elsewhere" case moves the offset field at +32 away from this value.
    size_t runs = mftData + 64;
    // With one length byte, runs+1 is the cluster count and runs+2 starts the offset. Writing 1
    // there leaves $MFT one 4096-byte cluster long, which holds only records 0 to 3.
    ASSERT_EQ(original[runs] & 0x0F, 1) << "one byte of run length expected";
    // Each entry gives a name, a byte offset, the bytes written there, and the open result
    // expected. "name not $MFT" overwrites the 'M' in $FILE_NAME's UTF-16 name, which sits 66
    // bytes into a value taken to start 24 bytes into the attribute.
    const std::vector<VolumeDamage> damages = {
        {"OEM id", 3, {'N', 'T', 'F', 'X'}, DISK_ERR_STRUCTURE},
        {"bytes per sector 4096", 11, {0x00, 0x10}, DISK_ERR_STRUCTURE},
        {"sectors per cluster 3", 13, {3}, DISK_ERR_STRUCTURE},
        {"sectors per cluster 0", 13, {0}, DISK_ERR_STRUCTURE},
        {"total sectors beyond the volume", 40, {0, 0, 0, 0x10}, DISK_ERR_STRUCTURE},
        {"$MFT beyond the volume", 48, {0, 0, 0, 0, 1}, DISK_ERR_STRUCTURE},
        {"record of 8 KiB", 64, {0xF3}, DISK_ERR_STRUCTURE},
        {"record of 512 bytes", 64, {0xF7}, DISK_ERR_STRUCTURE},
        {"record size 0", 64, {0x00}, DISK_ERR_STRUCTURE},
        {"signature", 510, {0x55, 0xAB}, DISK_ERR_STRUCTURE},
        {"record magic", mft, {'B', 'A', 'A', 'D'}, DISK_ERR_NTFS},
        {"torn record", mft + 1022, {0xEE, 0xEE}, DISK_ERR_NTFS},
        {"update sequence count", mft + 6, {0x09, 0x00}, DISK_ERR_NTFS},
        {"update sequence beyond the first sector", mft + 4, {0xFE, 0x01}, DISK_ERR_NTFS},
        {"first attribute beyond the record", mft + 20, {0xF0, 0x03}, DISK_ERR_NTFS},
        {"attribute length 0", mft + Le16(original, mft + 20) + 4, {0, 0, 0, 0}, DISK_ERR_NTFS},
        {"name not $MFT", mftName + 24 + 66 + 2, {'X'}, DISK_ERR_NTFS},
        {"$DATA resident", mftData + 8, {0}, DISK_ERR_NTFS},
        {"run list elsewhere", mftData + 32, {0x48}, DISK_ERR_NTFS},
        {"run list without end", runs, std::vector<unsigned char>(40, 0x11), DISK_ERR_NTFS},
        {"run beyond the volume", runs + 2, {0xFF, 0xFF, 0x7F}, DISK_ERR_NTFS},
        {"sparse run", runs, {0x01, 0x10, 0x00}, DISK_ERR_NTFS},
        {"$MFT ends before record 6", runs + 1, {0x01}, DISK_ERR_ARGUMENT},
        {"volume serial (ignored)", 72, {0x12, 0x34}, DISK_OK},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_NTFS, damages);
}

}  // namespace

namespace {

// First cluster of the unnamed $DATA of MFT record `index` (records of 1,024 bytes).
uint64_t DataFirstCluster(const std::string& image, uint64_t mft, uint32_t index)
{
    // No fixup is applied. The run list is read exactly as stored.
    std::vector<unsigned char> record = ReadFileRange(image, mft + index * 1024ull, 1024);
    size_t data = AttributeOffset(record, 0, 0x80);
    size_t runs = data + 64;
    // The run header's low nibble gives the length-byte count and its high nibble the offset-byte
    // count.
    uint32_t lengthBytes = record[runs] & 0x0F, offsetBytes = record[runs] >> 4;
    uint64_t cluster = 0;
    // Offset bytes follow the header and the length bytes. Reading them from last to first builds
    // the little-endian value. It is unsigned, which is correct only for a list's first run.
    for (uint32_t i = offsetBytes; i > 0; i--)
        cluster = cluster << 8 | record[runs + lengthBytes + i];
    return cluster;
}

std::vector<unsigned char> RestartPage(const char* magic, uint16_t clientInUse, uint16_t flags)
{
    // A 512-byte page. The restart area offset at 24 points to 0x30, where the client in-use index
    // sits at +12 and the flags at +14.
    std::vector<unsigned char> page(512, 0);
    memcpy(page.data(), magic, 4);
    page[24] = 0x30;  // restart area offset
    page[0x30 + 12] = (unsigned char)clientInUse;
    page[0x30 + 13] = (unsigned char)(clientInUse >> 8);
    page[0x30 + 14] = (unsigned char)flags;
    return page;
}

TEST(NtfsMap, VolumesLeftInUseAreDeclined)
{
    TempDir dir;
    std::string clean = dir.File("clean.img");
    ASSERT_TRUE(MakeNtfsImage(clean, 3 * 1024, "-c 4096", ""));
    std::vector<unsigned char> boot = ReadFileRange(clean, 0, 512);
    uint64_t mft = (uint64_t)Le64(boot, 48) * 4096;
    // MFT record 2's data is the log, found through its first run.
    uint64_t log = DataFirstCluster(clean, mft, 2) * 4096;
    ASSERT_EQ(ReadFileRange(clean, log, 4), std::vector<unsigned char>(4, 0xFF));  // empty log
    // Clients in use (index 0) are accepted only with flag 0x0002, while 0xFFFF means there are no
    // clients. A "CHKD" or "RCRD" magic is declined whatever the other fields say.
    const std::vector<VolumeDamage> pages = {
        {"clients, not clean", log, RestartPage("RSTR", 0, 0), DISK_ERR_NTFS},
        {"clients, clean", log, RestartPage("RSTR", 0, 0x0002), DISK_OK},
        {"no clients", log, RestartPage("RSTR", 0xFFFF, 0), DISK_OK},
        {"left by chkdsk", log, RestartPage("CHKD", 0xFFFF, 0x0002), DISK_ERR_NTFS},
        {"not a restart page", log, RestartPage("RCRD", 0xFFFF, 0x0002), DISK_ERR_NTFS},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_NTFS, pages);
}

}  // namespace

namespace {

// The $Volume flags as ntfsinfo reports them ("Volume Flags: 0x0001 DIRTY"); -f lets it
// open a volume scheduled for a check.
std::string ToolVolumeFlags(const std::string& image)
{
    std::string info;
    if (!RunOk("ntfsinfo -m -f " + ShellQuote(image) + " 2>&1", &info))
        return "";
    size_t at = info.find("Volume Flags: ");
    // The result is empty when the tool fails or prints no such line. Otherwise it is the text
    // after the 14-character label, up to the end of that line.
    return at == std::string::npos ? "" : info.substr(at + 14, info.find('\n', at) - at - 14);
}

int OpenNtfs(const std::string& image)
{
    RawImage disk(image);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_EQ(disk.OpenResult(), DISK_OK);
    VOLUME volume;
    int result = OpenWholeImageVolume(&disk, FS_KIND_NTFS, &volume);
    if (result == DISK_OK)
        VolumeDestroy(&volume);
    return result;
}

// ntfsresize marks the volume it changed for a check by Windows; ntfsfix -d clears the
// mark. A volume so marked is declined, and so copied whole.
TEST(NtfsMap, VolumeMarkedForACheckIsDeclined)
{
    TempDir dir;
    std::string image = dir.File("ntfs.img");
    ASSERT_TRUE(MakeNtfsImage(image, 15 * 1024, "-c 4096", MakeSampleTree(dir.Path(), "c")));
    ASSERT_EQ(ToolVolumeFlags(image), "0x0000");
    ASSERT_EQ(OpenNtfs(image), DISK_OK);
    // The image grows to 16 MiB and ntfsresize (-f twice to force, -P without a progress bar)
    // extends the volume into that space.
    ASSERT_TRUE(RunOk("truncate -s 16M " + ShellQuote(image) + " && ntfsresize -f -f -P " +
                      ShellQuote(image) + " 2>&1"));
    ASSERT_EQ(ToolVolumeFlags(image), "0x0001 DIRTY");
    EXPECT_EQ(OpenNtfs(image), DISK_ERR_NTFS);
    ASSERT_TRUE(RunOk("ntfsfix -d " + ShellQuote(image) + " 2>&1"));
    ASSERT_EQ(ToolVolumeFlags(image), "0x0000");
    EXPECT_EQ(OpenNtfs(image), DISK_OK);
}

TEST(NtfsMap, VolumeFlagsThatAskForACheckAreDeclined)
{
    TempDir dir;
    std::string clean = dir.File("clean.img");
    ASSERT_TRUE(MakeNtfsImage(clean, 3 * 1024, "-c 4096", ""));
    std::vector<unsigned char> boot = ReadFileRange(clean, 0, 512);
    // Record 3 of the MFT, at 1,024 bytes per record.
    uint64_t volumeRecord = Le64(boot, 48) * 4096 + 3 * 1024;
    std::vector<unsigned char> record = ReadFileRange(clean, volumeRecord, 1024);
    size_t info = AttributeOffset(record, 0, 0x70);
    ASSERT_EQ(record[info], 0x70);
    // The 16-bit value offset at +20 locates $VOLUME_INFORMATION's value. Its flags are the 16-bit
    // field 10 bytes into that value.
    size_t flags = info + Le16(record, info + 20) + 10;
    // Bytes 510-511 are swapped out by the fixup, so a write there would hit the stored sequence
    // number instead of the flags.
    ASSERT_LT(flags + 2, 510u) << "the flags would share the update sequence slot";
    ASSERT_EQ(Le16(record, flags), 0u);
    uint64_t at = volumeRecord + flags;
    size_t valueLength = info + 16;
    // The flags are little-endian, so 0x01 0x00 is 0x0001, 0x00 0x40 is 0x4000, and 0x21 0x80 is
    // 0x8021. A length of 11 stops the value one byte short of the flags' last byte. Type 0x71
    // hides the attribute from the walk, and a length of 0x03F0 carries the walk out of the
    // record.
    const std::vector<VolumeDamage> cases = {
        {"dirty", at, {0x01, 0x00}, DISK_ERR_NTFS},
        {"check under way", at, {0x00, 0x40}, DISK_ERR_NTFS},
        {"dirty among others", at, {0x21, 0x80}, DISK_ERR_NTFS},
        {"modified by a check", at, {0x00, 0x80}, DISK_OK},
        {"log file to resize", at, {0x02, 0x00}, DISK_OK},
        {"information too short", volumeRecord + valueLength, {11}, DISK_ERR_NTFS},
        {"information longer than its attribute", volumeRecord + valueLength, {0xFF, 0xFF},
         DISK_ERR_NTFS},
        {"no information attribute", volumeRecord + info, {0x71}, DISK_ERR_NTFS},
        {"attribute walk leaves the record", volumeRecord + info + 4, {0xF0, 0x03},
         DISK_ERR_NTFS},
        {"record not $Volume", volumeRecord + AttributeOffset(record, 0, 0x30) + 24 + 66 + 2,
         {'X'}, DISK_ERR_NTFS},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_NTFS, cases);
}

}  // namespace
