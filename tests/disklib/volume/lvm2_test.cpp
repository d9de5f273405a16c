// LVM2 physical volumes: one made by the real LVM tools on a loop device, and variants
// of captured real metadata written by a generator here.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "disklib/base/byte_order.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/lvm2.h"
#include "disklib/volume/partition_table.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/partition_list.h"
#include "tests/support/temp_dir.h"

namespace {

const u32 kSector = 512;

// A partition as a first sector and a sector count; == and << let gtest compare and print lists of
// them.
struct Range {
    u32 first;
    u32 count;
    bool operator==(const Range& other) const
    {
        return first == other.first && count == other.count;
    }
};

std::ostream& operator<<(std::ostream& out, const Range& r)
{
    return out << "{" << r.first << ", " << r.count << "}";
}

// A failing command is recorded as a test failure, and its output is returned anyway.
std::string RunChecked(const std::string& command)
{
    std::string output;
    int status = RunCommand(command, &output);
    EXPECT_EQ(0, status) << command << "\n" << output;
    return output;
}

// The partitions of an image file, sorted.
int ReadDisk(const std::string& image, std::vector<Range>* out, u32 maximum = 256)
{
    DISK_HANDLE handle;
    EXPECT_EQ(DISK_OK, KtrRawDiskOpen(image, &handle));
    std::vector<PARTITION_ENTRY> entries;
    int result = ReadSortedPartitions(&handle, &entries, maximum);
    ImageClose(&handle);
    out->clear();
    for (const PARTITION_ENTRY& entry : entries) {
        out->push_back({entry.firstSector, entry.sectorCount});
    }
    return result;
}

// ---- A physical volume made by the LVM tools ----

const char kLvmConfig[] = " --config 'backup{backup=0 archive=0}' ";
// LVM warns on stderr about descriptors it inherits; the queries read stdout only.
const char kLvmQuiet[] = "LVM_SUPPRESS_FD_WARNINGS=1 ";

// A loop device over a file with a volume group on it; removed again at the end.
class LoopVolumeGroup {
public:
    LoopVolumeGroup(const std::string& file, const std::string& group) : group_(group)
    {
        std::string output;
        // The first free loop device is attached; if losetup fails, device_ stays empty and the
        // test stops at its check.
        if (RunCommand("losetup -f --show " + ShellQuote(file), &output) == 0) {
            device_ = output.substr(0, output.find('\n'));
        }
    }
    ~LoopVolumeGroup()
    {
        if (created_) {
            RunCommand(kLvmQuiet + std::string("vgremove -f") + kLvmConfig + group_);
        }
        if (!device_.empty()) {
            RunCommand("losetup -d " + device_);
        }
    }
    const std::string& Device() const { return device_; }
    bool Lvm(const std::string& arguments)
    {
        std::string output;
        // The --config option goes right after the command word: "vgcreate vg /dev/loop3" becomes
        // the quiet prefix, "vgcreate", the config and then "vg /dev/loop3".
        std::string command = kLvmQuiet + arguments.substr(0, arguments.find(' ')) + kLvmConfig +
                              arguments.substr(arguments.find(' ') + 1);
        int status = RunCommand(command, &output);
        EXPECT_EQ(0, status) << command << "\n" << output;
        if (command.rfind("vgcreate", 0) == 0 && status == 0) {
            created_ = true;
        }
        return status == 0;
    }

private:
    std::string group_;
    std::string device_;
    bool created_ = false;
};

// Reads the first whitespace-separated number and truncates it to 32 bits; it gives 0 when none
// can be read.
u32 FirstNumber(const std::string& text)
{
    std::istringstream in(text);
    u64 value = 0;
    in >> value;
    return static_cast<u32>(value);
}

TEST(Lvm2, VolumeMadeByLvmToolsInMbrAndGptPartitions)
{
    TempDir dir;
    const std::string pv = dir.File("pv.img");
    const u32 pvSectors = 65536;
    // 65,536 sectors make a 32 MiB file.
    ASSERT_EQ(0, RunCommand("truncate -s " + std::to_string(pvSectors * kSector) + " " + pv));
    // The process id keeps group names apart when runs overlap.
    const std::string group = "vektest" + std::to_string(getpid());

    std::vector<Range> lvmRanges;   // relative to the physical volume
    {
        LoopVolumeGroup loop(pv, group);
        ASSERT_FALSE(loop.Device().empty()) << "losetup failed";
        ASSERT_TRUE(loop.Lvm("pvcreate -ff -y " + loop.Device()));
        ASSERT_TRUE(loop.Lvm("vgcreate " + group + " " + loop.Device()));
        // The volumes are created inactive (-an) and without zeroing (-Zn), so no mapped device is
        // needed.
        ASSERT_TRUE(loop.Lvm("lvcreate --driverloaded n -an -Zn -L 8M -n first " + group));
        ASSERT_TRUE(loop.Lvm("lvcreate --driverloaded n -an -Zn -L 4M -n second " + group));
        u32 peStart = FirstNumber(RunChecked(kLvmQuiet + std::string("pvs --noheadings --units s --nosuffix -o pe_start") +
                   kLvmConfig + loop.Device() + " 2>/dev/null"));
        u32 extent = FirstNumber(RunChecked(kLvmQuiet + std::string("vgs --noheadings --units s --nosuffix -o vg_extent_size") +
                   kLvmConfig + group + " 2>/dev/null"));
        std::istringstream segments(
            RunChecked(kLvmQuiet + std::string("lvs --noheadings --units s --nosuffix -o seg_size,seg_pe_ranges") +
                       kLvmConfig + group + " 2>/dev/null"));
        u64 size;
        std::string peRange;
        // Each line gives the segment size in sectors and a range such as "/dev/loop0:2-2". With
        // pe_start 2,048 and an extent of 8,192 sectors, that range starts at 2048 + 2·8192 =
        // 18,432.
        while (segments >> size >> peRange) {
            // "/dev/loopN:first-last"
            u32 startExtent = static_cast<u32>(std::stoul(peRange.substr(peRange.find(':') + 1)));
            lvmRanges.push_back({peStart + extent * startExtent, static_cast<u32>(size)});
        }
        ASSERT_EQ(2u, lvmRanges.size());
        // The copy keeps the volume's bytes after the loop device and group are taken down at the
        // end of the scope.
        ASSERT_EQ(0, RunCommand("cp --sparse=always " + pv + " " + dir.File("saved.img")));
    }

    // The same volume inside an MBR partition of type 0x8E and a GPT partition of the
    // LVM type, both at sector 2,048.
    const std::string mbr = dir.File("mbr.img");
    const std::string gpt = dir.File("gpt.img");
    for (const std::string& image : {mbr, gpt}) {
        ASSERT_EQ(0, RunCommand("truncate -s " + std::to_string(2 * pvSectors * kSector) + " " +
                                image));
    }
    WriteFileText(dir.File("mbr.sfdisk"),
                  "label: dos\nstart=2048, size=" + std::to_string(pvSectors) + ", type=8e\n");
    RunChecked("sfdisk -q --no-reread --no-tell-kernel " + mbr + " < " + dir.File("mbr.sfdisk"));
    // Partition 1 spans sectors 2,048 through 2,048 + 65,535, of type 8e00.
    RunChecked("sgdisk -n 1:2048:" + std::to_string(2048 + pvSectors - 1) + " -t 1:8e00 " + gpt);
    for (const std::string& image : {mbr, gpt}) {
        // seek=2048 writes the saved volume at the partition's start; notrunc keeps the image at
        // full size.
        RunChecked("dd if=" + dir.File("saved.img") + " of=" + image +
            " bs=512 seek=2048 conv=notrunc,sparse status=none");
        std::vector<Range> expected;
        for (const Range& r : lvmRanges) {
            expected.push_back({2048 + r.first, r.count});
        }
        std::vector<Range> found;
        ASSERT_EQ(DISK_OK, ReadDisk(image, &found)) << image;
        EXPECT_EQ(expected, found) << image;
        // A maximum of 1 must stop after the first entry.
        ASSERT_EQ(DISK_OK, ReadDisk(image, &found, 1)) << image;
        EXPECT_EQ(1u, found.size());
    }
}

// ---- Captured metadata, written by a generator ----

const char kUuid[] = "eVXesSgG8vcH5yQ4JZWPKIn6xJux2yew";
// The same 32 characters as kUuid, split into groups of 6, 4, 4, 4, 4, 4 and 6 by hyphens.
const char kPvId[] = "eVXesS-gG8v-cH5y-Q4JZ-WPKI-n6xJ-ux2yew";

// Metadata as LVM 2.03 writes it, with keys the reader does not use.
std::string GroupText(const std::string& logicalVolumes, const std::string& pvId = kPvId,
                      const std::string& pvExtra = "")
{
    // With extent_size 8,192 and pe_start 2,048, a volume at extent s maps to PV sector 2048 +
    // 8192·s, and ReadPv puts the PV at disk sector 2,048. So lv1 at extent 10 for 5 extents
    // becomes {4096 + 81920, 40960} = {86016, 40960}.
    return "vg0 {\n"
           "id = \"IOIVp5-S7lV-VMNW-2S31-0dzV-M6Ow-Lzz4C4\"\n"
           "seqno = 3\n"
           "format = \"lvm2\"\n"
           "status = [\"RESIZEABLE\", \"READ\", \"WRITE\"]\n"
           "flags = []\n"
           "extent_size = 8192\n"
           "max_lv = 0\n"
           "max_pv = 0\n"
           "metadata_copies = 0\n"
           "\n"
           "physical_volumes {\n"
           "\n"
           "pv0 {\n"
           "id = \"" + pvId + "\"\n"
           "device = \"/dev/loop0\"\t# Hint only\n"
           "\n"
           "status = [\"ALLOCATABLE\"]\n"
           "flags = []\n"
           "dev_size = 409600\t# 200 Megabytes\n"
           "pe_start = 2048\n"
           "pe_count = 49\t# 196 Megabytes\n" + pvExtra +
           "}\n"
           "}\n"
           "\n" + logicalVolumes +
           "\n"
           "}\n"
           "# Generated by LVM2 version 2.03.16(2) (2022-05-18): Mon Dec 14 17:54:31 2026\n"
           "\n"
           "contents = \"Text Format Volume Group\"\n"
           "version = 1\n"
           "\n"
           "description = \"Write from lvcreate -L 20M -n lv1 vg0.\"\n"
           "\n"
           "creation_host = \"vm\"\t# Linux vm 6.18.44 #1 SMP x86_64\n"
           "creation_time = 1797270871\t# Mon Dec 14 17:54:31 2026\n";
}

std::string LogicalVolume(const std::string& name, u32 startExtent, u32 extentCount,
                          const std::string& segmentExtra = "")
{
    // One striped segment with one stripe, starting at startExtent of pv0.
    return name + " {\n"
           "id = \"QsLDH2-NAEU-qdpj-bR3V-IBFO-yXOZ-Nbwb1C\"\n"
           "status = [\"READ\", \"WRITE\", \"VISIBLE\"]\n"
           "flags = []\n"
           "creation_time = 1797270871\n"
           "creation_host = \"vm\"\n"
           "segment_count = 1\n"
           "\n"
           "segment1 {\n"
           "start_extent = 0\n"
           "extent_count = " + std::to_string(extentCount) + "\n"
           "\n"
           "type = \"striped\"\n"
           "stripe_count = 1\n" + segmentExtra +
           "\n"
           "stripes = [\n"
           "\"pv0\", " + std::to_string(startExtent) + "\n"
           "]\n"
           "}\n"
           "}\n";
}

// The keys the reader needs and nothing else, to fit many volumes into the text.
std::string ShortLogicalVolume(const std::string& name, u32 startExtent)
{
    // Each volume takes one extent of 8,192 sectors.
    return name + " {\nsegment_count = 1\ns {\nstart_extent = 0\nextent_count = 1\n"
                  "type = \"striped\"\nstripe_count = 1\nstripes = [\"pv0\", " +
           std::to_string(startExtent) + "]\n}\n}\n";
}

std::string ShortLogicalVolumes(u32 count)
{
    std::string volumes;
    for (u32 i = 0; i < count; ++i) {
        // Volume i sits at extent i, so on the disk it becomes {4096 + 8192·i, 8192}.
        volumes += ShortLogicalVolume("lv" + std::to_string(i), i);
    }
    return "logical_volumes {\n" + volumes + "}\n";
}

std::string LogicalVolumes(const std::string& volumes)
{
    return "logical_volumes {\n\n" + volumes + "}\n";
}

// A physical volume image: label, PV header, metadata-area header and text.
struct PvImage {
    // The sector of the label within the volume; the label's own number field is set separately.
    u32 labelSector = 1;
    u64 labelNumber = 1;
    // Byte offset of the PV header from the start of the label sector.
    u32 headerOffset = 32;
    bool spoilLabelCrc = false;
    // The metadata area's byte offset from the PV start and its size.
    u64 metadataOffset = 4096;
    u64 metadataSize = 1044480;
    // Offset of the text inside the area; textSizeOverride replaces the computed size when it is
    // nonzero.
    u64 textOffset = 512;
    u64 textSizeOverride = 0;
    bool secondMetadataArea = false;
    bool spoilAreaCrc = false;
    std::string text;

    std::vector<unsigned char> Build() const
    {
        // 4,096 bytes for the label and area header plus 16,384 for text.
        std::vector<unsigned char> bytes(4096 + 16384, 0);
        u8* label = bytes.data() + labelSector * kSector;
        memcpy(label, "LABELONE", 8);
        StoreLe64(label + 8, labelNumber);
        StoreLe32(label + 20, headerOffset);
        memcpy(label + 24, "LVM2 001", 8);
        u8* pv = label + headerOffset;
        memcpy(pv, kUuid, 32);
        StoreLe64(pv + 32, 409600);
        // 1,048,576 bytes is 2,048 sectors, the same place as pe_start in the text.
        StoreLe64(pv + 40, 1048576);
        StoreLe64(pv + 72, metadataOffset);
        StoreLe64(pv + 80, metadataSize);
        if (secondMetadataArea) {
            StoreLe64(pv + 88, 200000);
            StoreLe64(pv + 96, 4096);
        }
        // The CRC covers bytes 20 to 511 of the label sector; the spoil flag flips its lowest bit.
        StoreLe32(label + 16, LvmCrc32(LVM_CRC_INITIAL, label + 20, kSector - 20) ^
                                  (spoilLabelCrc ? 1u : 0u));
        // An area offset beyond the buffer leaves only the label written, which is enough for the
        // cases with offsets near 2^63 and 2^64.
        if (metadataOffset > bytes.size() - kSector) {
            return bytes;
        }
        u8* area = bytes.data() + metadataOffset;
        memcpy(area + 4, " LVM2 x[5A%r0N*>", 16);
        StoreLe32(area + 20, 1);
        // The area header repeats its own offset and size, then gives the text's offset and size
        // within the area.
        StoreLe64(area + 24, metadataOffset);
        StoreLe64(area + 32, metadataSize);
        StoreLe64(area + 40, textOffset);
        // The +1 counts a terminating zero byte, already present because the buffer starts zeroed.
        u64 textSize = textSizeOverride != 0 ? textSizeOverride : text.size() + 1;
        StoreLe64(area + 48, textSize);
        // This CRC covers bytes 4 to 511 of the area header.
        StoreLe32(area + 0, LvmCrc32(LVM_CRC_INITIAL, area + 4, kSector - 4) ^
                                (spoilAreaCrc ? 1u : 0u));
        // Text past the end of the area continues right after the area's header.
        for (size_t i = 0; i < text.size(); ++i) {
            u64 position = textOffset + i;
            // For example, size 8,192 and text offset 7,892: character 300 lands at position 8,192
            // and wraps to 512.
            if (position >= metadataSize) {
                position = position - metadataSize + kSector;
            }
            // Bytes falling beyond the buffer are dropped.
            if (metadataOffset + position < bytes.size()) {
                bytes[metadataOffset + position] = static_cast<unsigned char>(text[i]);
            }
        }
        return bytes;
    }
};

// Reads the volume at sector 2,048 of a disk holding the image.
int ReadPv(const PvImage& pv, std::vector<Range>* found, u32 maximum = 256)
{
    TempDir dir;
    // 2,048 zero sectors come first, so the volume starts at disk sector 2,048.
    std::vector<unsigned char> disk(2048 * kSector, 0);
    std::vector<unsigned char> volume = pv.Build();
    disk.insert(disk.end(), volume.begin(), volume.end());
    WriteFileBytes(dir.File("disk.img"), disk);
    DISK_HANDLE handle;
    EXPECT_EQ(DISK_OK, KtrRawDiskOpen(dir.File("disk.img"), &handle));
    PARTITION_ENTRY entries[8];
    u32 count = 0;
    int result = LvmReadPartitions(&handle, 2048, maximum, &count, entries);
    ImageClose(&handle);
    found->clear();
    for (u32 i = 0; i < count; ++i) {
        // Every entry must carry type 0.
        EXPECT_EQ(0, entries[i].type);
        found->push_back({entries[i].firstSector, entries[i].sectorCount});
    }
    return result;
}

TEST(Lvm2, CapturedMetadataGivesOneEntryPerLogicalVolume)
{
    PvImage pv;
    pv.text = GroupText(LogicalVolumes(LogicalVolume("lv1", 10, 5) + LogicalVolume("lv2", 0, 2)));
    std::vector<Range> found;
    ASSERT_EQ(DISK_OK, ReadPv(pv, &found));
    // lv1 gives {86016, 40960} as traced above GroupText; lv2 at extent 0 for 2 extents gives
    // {4096, 16384}. The entries keep the order of the text.
    EXPECT_EQ((std::vector<Range>{{86016, 40960}, {4096, 16384}}), found);
    ASSERT_EQ(DISK_OK, ReadPv(pv, &found, 1));
    EXPECT_EQ((std::vector<Range>{{86016, 40960}}), found);

    // Comments, blank lines, unknown keys, lists and sections are skipped.
    std::string text = GroupText(LogicalVolumes(LogicalVolume("lv1", 10, 5, "tags = []\nreshape = 0\n")),
                                 kPvId, "tags = [\"a\", \"b\"]\nba_start = 0\nextra {\nk = [1, \"}\"]\n"
                                        "inner { x = 1 }\n}\n");
    // The comment mark inside this section comes after a quoted value, so the '{' after it must
    // not open a section.
    text.insert(text.find("physical_volumes {"),
                "historical_logical_volumes {\nhlv1 {\nname = \"old\" # {\n}\n}\n");
    pv.text = "# comment line\n\n" + text + "future_key = [ ]\n";
    ASSERT_EQ(DISK_OK, ReadPv(pv, &found));
    EXPECT_EQ((std::vector<Range>{{86016, 40960}}), found);

    // Four volumes is the most a group may hold.
    pv.text = GroupText(ShortLogicalVolumes(4));
    ASSERT_EQ(DISK_OK, ReadPv(pv, &found));
    // Extents 0 to 3, each 8,192 sectors from disk sector 4,096.
    EXPECT_EQ((std::vector<Range>{{4096, 8192}, {12288, 8192}, {20480, 8192}, {28672, 8192}}),
              found);

    // A group without logical volumes adds nothing.
    pv.text = GroupText("");
    ASSERT_EQ(DISK_OK, ReadPv(pv, &found));
    EXPECT_TRUE(found.empty());
}

void PutEntry(std::vector<unsigned char>* disk, u32 sector, u32 index, u8 type, u32 first,
              u32 count)
{
    // Entry index sits at 446 + 16·index in the sector: type at +4, first sector at +8 and count
    // at +12, followed by the 0x55 0xAA signature.
    u8* table = disk->data() + static_cast<size_t>(sector) * kSector;
    table[446 + index * 16 + 4] = type;
    StoreLe32(table + 446 + index * 16 + 8, first);
    StoreLe32(table + 446 + index * 16 + 12, count);
    table[510] = 0x55;
    table[511] = 0xAA;
}

TEST(Lvm2, LogicalPartitionOfTypeLvmInAnExtendedChain)
{
    // Extended partition at 2,048; its first record holds a FAT logical partition and an
    // LVM logical partition 2,048 sectors after the record, so the volume starts at 4,096.
    std::vector<unsigned char> disk(4096 * kSector, 0);
    PutEntry(&disk, 0, 0, 0x05, 2048, 300000);
    // Logical entries count from their own record at 2,048, so the FAT partition starts at 2,148.
    PutEntry(&disk, 2048, 0, 0x0C, 100, 1000);
    // 2,048 past the record is sector 4,096, where the volume is appended, since the disk vector
    // holds 4,096 sectors.
    PutEntry(&disk, 2048, 1, 0x8E, 2048, 200000);
    PvImage pv;
    pv.text = GroupText(LogicalVolumes(LogicalVolume("lv1", 10, 5)));
    std::vector<unsigned char> volume = pv.Build();
    disk.insert(disk.end(), volume.begin(), volume.end());
    TempDir dir;
    WriteFileBytes(dir.File("disk.img"), disk);
    std::vector<Range> found;
    ASSERT_EQ(DISK_OK, ReadDisk(dir.File("disk.img"), &found));
    // lv1 at extent 10 lies 2,048 + 81,920 sectors into the volume.
    EXPECT_EQ((std::vector<Range>{{2148, 1000}, {4096 + 2048 + 81920, 40960}}), found);
}

TEST(Lvm2, LabelIsFoundOnlyWhereItSaysItIs)
{
    PvImage pv;
    pv.text = GroupText(LogicalVolumes(LogicalVolume("lv1", 0, 1)));
    std::vector<Range> found;
    // For each sector the label sits at and names as its own, the volume is accepted.
    for (u32 sector : {0u, 1u, 3u}) {
        pv.labelSector = sector;
        pv.labelNumber = sector;
        EXPECT_EQ(DISK_OK, ReadPv(pv, &found)) << sector;
        EXPECT_EQ(1u, found.size());
    }
    pv.labelSector = 1;
    // A label whose number differs from the sector it sits at is refused.
    pv.labelNumber = 0;
    EXPECT_EQ(DISK_ERR_STRUCTURE, ReadPv(pv, &found));
    pv.labelNumber = 1;
    pv.spoilLabelCrc = true;
    EXPECT_EQ(DISK_ERR_STRUCTURE, ReadPv(pv, &found));
    pv.spoilLabelCrc = false;
    // 512 + 1,436 puts the header at byte 1,948, so the fields it holds run past byte 2,048.
    pv.headerOffset = 2048 - 512 - 100;   // header runs past the 2,048 bytes read
    EXPECT_EQ(DISK_ERR_STRUCTURE, ReadPv(pv, &found));
}

TEST(Lvm2, MetadataTextThatWrapsAroundTheAreaIsJoined)
{
    PvImage pv;
    pv.text = GroupText(LogicalVolumes(LogicalVolume("lv1", 10, 5)));
    pv.metadataSize = 8192;
    // The first 300 characters sit at the end of the area, and the rest follow right after its
    // 512-byte header.
    pv.textOffset = 8192 - 300;
    std::vector<Range> found;
    ASSERT_EQ(DISK_OK, ReadPv(pv, &found));
    EXPECT_EQ((std::vector<Range>{{86016, 40960}}), found);
}

TEST(Lvm2, LayoutsAndHeadersThatAreNotAcceptedMakeTheVolumeUnreadable)
{
    const std::string lv = LogicalVolume("lv1", 10, 5);
    const std::string good = GroupText(LogicalVolumes(lv));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        // Only the first occurrence is replaced.
        return text.replace(at, from.size(), to);
    };
    // The start of pv0's section, used as an anchor to put a second physical volume before it.
    std::string pvBlock = "pv0 {\nid = \"" + std::string(kPvId) + "\"\n";
    struct Case {
        const char* name;
        std::string text;
    } texts[] = {
        {"no version", replaced("version = 1\n", "")},
        {"repeated key in a PV", replaced("pe_start = 2048\n", "pe_start = 2048\npe_start = 1\n")},
        {"number too large", replaced("pe_start = 2048", "pe_start = 4294967296")},
        {"number with a sign", replaced("pe_start = 2048", "pe_start = -1")},
        {"PV without pe_count", replaced("pe_count = 49", "")},
        {"group without extent_size", replaced("extent_size = 8192\n", "")},
        {"five logical volumes", GroupText(ShortLogicalVolumes(5))},
        {"id differs in its 20th character", GroupText(LogicalVolumes(lv),
                                                        "eVXesS-gG8v-cH5y-Q4JZ-XPKI-n6xJ-ux2yew")},
        {"id too short", GroupText(LogicalVolumes(lv), "eVXesSgG8vcH5yQ4JZWPKIn6xJux2yew")},
        {"two physical volumes", replaced(pvBlock, "pv1 {\nid = \"x\"\ndev_size = 1\npe_start = 1\n"
                                                   "pe_count = 1\n}\n" + pvBlock)},
        {"two volume groups", good + "vg1 {\nextent_size = 1\n}\n"},
        {"second logical_volumes block", replaced("\n}\n# Generated", "\n" +
                                                  LogicalVolumes("") + "}\n# Generated")},
        {"mirror segment", replaced("\"striped\"", "\"mirror\"")},
        {"two stripes", replaced("stripe_count = 1\n", "stripe_count = 2\n")},
        {"stripe on another PV", replaced("\"pv0\", 10", "\"pv9\", 10")},
        {"segment not at extent 0", replaced("start_extent = 0", "start_extent = 1")},
        {"two segments", replaced("segment_count = 1", "segment_count = 2")},
        {"extents beyond the PV", replaced("\"pv0\", 10", "\"pv0\", 45")},
        {"sectors beyond 32 bits", replaced("extent_count = 5", "extent_count = 600000")},
        {"unterminated quote", replaced("\"vm\"\t#", "\"vm\n\t#")},
        {"list cut off", good + "tail = [\"a\", "},
        {"unclosed section", good + "extra {\nkey = 1\n"},
        {"missing brace", replaced("physical_volumes {", "physical_volumes")},
        {"stripes list ends after a name", replaced("\"pv0\", 10\n]", "\"pv0\", 10, \"pv1\"\n]")},
        {"text not UTF-8", replaced("\"vm\"", "\"\xff\xfe\"")},
        {"bare value with a quote", replaced("seqno = 3", "seqno = 3\"")},
    };
    std::vector<Range> found;
    for (const Case& c : texts) {
        PvImage pv;
        pv.text = c.text;
        // Every text plus its terminating byte must fit in 2,048 bytes, so a refusal is caused by
        // the change itself and not by size.
        ASSERT_LE(pv.text.size(), 2047u) << c.name;
        EXPECT_EQ(DISK_ERR_STRUCTURE, ReadPv(pv, &found)) << c.name;
        EXPECT_TRUE(found.empty()) << c.name;
    }

    struct HeaderCase {
        const char* name;
        void (*spoil)(PvImage*);
    } headers[] = {
        {"area CRC", [](PvImage* p) { p->spoilAreaCrc = true; }},
        {"second metadata area", [](PvImage* p) { p->secondMetadataArea = true; }},
        {"text larger than 2,048", [](PvImage* p) { p->textSizeOverride = 2049; }},
        {"text offset 0", [](PvImage* p) { p->textOffset = 0; }},
        {"text offset beyond the area", [](PvImage* p) { p->textOffset = 2000000; }},
        {"area offset near 2^64", [](PvImage* p) { p->metadataOffset = ~0ull - 100; }},
        {"area offset near 2^63", [](PvImage* p) { p->metadataOffset = 1ull << 63; }},
        {"area size 0", [](PvImage* p) { p->metadataSize = 0; }},
        {"area smaller than text", [](PvImage* p) { p->metadataSize = 700; }},
    };
    for (const HeaderCase& c : headers) {
        PvImage pv;
        pv.text = good;
        c.spoil(&pv);
        int result = ReadPv(pv, &found);
        // Either of the two errors counts as declined.
        EXPECT_TRUE(result == DISK_ERR_STRUCTURE || result == DISK_ERR_ARGUMENT)
            << c.name << ": " << result;
        EXPECT_TRUE(found.empty()) << c.name;
    }
}

TEST(Lvm2, Crc32MatchesZlibWithoutTheInversions)
{
    std::vector<u8> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<u8>(i * 37 + 11);
    }
    for (u32 initial : {0xF597A6CFu, 0u, 0xFFFFFFFFu}) {
        // zlib inverts the start value and the result; undoing both gives the plain table CRC. The
        // mask keeps the argument to 32 bits where zlib's unsigned long is wider.
        u32 expected = ~static_cast<u32>(crc32(~initial & 0xFFFFFFFFu, data.data(), 1000));
        EXPECT_EQ(expected, LvmCrc32(initial, data.data(), 1000)) << initial;
    }
    // An empty buffer returns the start value unchanged.
    EXPECT_EQ(0x12345678u, LvmCrc32(0x12345678u, data.data(), 0));
}

TEST(Lvm2, TokenizerReadsValuesNamesAndLists)
{
    struct Case {
        const char* text;
        bool ok;
        const char* value;
        const char* rest;
    } cases[] = {
        {" = 5 # note\nnext", true, "5", " # note\nnext"},
        {"=\"a b\"x", true, "a b", "x"},
        {"= [\"x\", 1 ,y]z", true, "\"x\", 1 ,y", "z"},
        {"= []", true, "", ""},
        {"= [ ]", true, " ", ""},
        {"=   ", true, "", ""},
        {"= [\"x\", 1", false, "", ""},
        {"= \"a\nb\"", false, "", ""},
        {"= ab\"c", false, "", ""},
        {"= a=b", false, "", ""},
        {"5", false, "", ""},
    };
    for (const Case& c : cases) {
        TEXT_VIEW text = {c.text, static_cast<u32>(strlen(c.text))};
        TEXT_VIEW value = {NULL, 0};
        ASSERT_EQ(c.ok, LvmReadValue(&text, &value)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, std::string(value.data, value.length)) << c.text;
            EXPECT_EQ(c.rest, std::string(text.data, text.length)) << c.text;
        }
    }

    const char* source = "  # comment\r\n\t _name_1{ rest";
    TEXT_VIEW text = {source, static_cast<u32>(strlen(source))};
    // Skips spaces, tabs, CR/LF and the whole '#' comment line.
    LvmSkipBlanks(&text);
    TEXT_VIEW name;
    LvmReadName(&text, &name);
    EXPECT_EQ("_name_1", std::string(name.data, name.length));
    // A second read at '{' finds no name and leaves the text where it was.
    LvmReadName(&text, &name);
    EXPECT_EQ(0u, name.length);
    EXPECT_EQ('{', text.data[0]);
    const char* digits = "1abc";
    TEXT_VIEW numeric = {digits, 4};
    // A name may not start with a digit, so "1abc" yields an empty name.
    LvmReadName(&numeric, &name);
    EXPECT_EQ(0u, name.length);
}

}  // namespace
