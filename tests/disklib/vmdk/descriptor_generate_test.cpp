// The generator of new base-disk descriptors: the exact text, the extent line forms, refusals,
// and qemu-img reading what it writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_generate.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// Tests the generator that turns a VMDK_NEW_DISK_PARAM and a geometry into descriptor text.
// NewParam fills a parameter block with fixed defaults and the given extents, and Generate runs
// VmdkGenerateDescriptor into a buffer of a chosen capacity, returning an empty string when
// nothing is written. The tests cover four things: the whole text for one disk, and the extent
// lines and createType for each extent kind; parsing the output back with VmdkParseDescriptor in
// each encoding; inputs the generator must refuse; and qemu-img opening flat disks built from
// generated descriptors over raw data.
struct Deleter {
    void operator()(void* p) const { MemFree(p); }
};
using ParamPtr = std::unique_ptr<VMDK_NEW_DISK_PARAM, Deleter>;

// Builds a base-disk parameter block with a lsilogic adapter, hardware version index 4, no
// compression or stream optimization, policy and descriptor encoding 0, and one extent record per
// pair in the order given; ParamPtr frees it with MemFree.
ParamPtr NewParam(u32 kind, bool split, std::vector<std::pair<std::string, u32>> extents)
{
    ParamPtr p(VmdkNewDiskParamAlloc((u32)extents.size()));
    // The allocator must record exactly the number of extent records it was asked for, since the
    // loop below writes that many.
    EXPECT_EQ(extents.size(), p->extentCount);
    p->policy = 0;
    p->split = split ? 1 : 0;
    p->extentKind = kind;
    p->compressed = 0;
    p->streamOptimized = 0;
    p->adapterType = VMDK_ADAPTER_LSILOGIC;
    // Index 4 is written as virtualHWVersion "7", as the expected text in MonolithicSparseText
    // shows.
    p->hwVersionIndex = 4;
    p->descriptorEncoding = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        // snprintf cuts a name longer than the record and always terminates it, so names reach the
        // generator terminated; Refusals overwrites a record afterwards to test an unterminated
        // one.
        snprintf(VmdkNewDiskExtents(p.get())[i].name, VMDK_NEW_NAME_BYTES, "%s",
                 extents[i].first.c_str());
        VmdkNewDiskExtents(p.get())[i].sectors = extents[i].second;
    }
    return p;
}

// Runs the generator into a zeroed buffer of capacity bytes and keeps only the length it reports,
// so a refusal, which the tests expect to report 0, becomes an empty string.
std::string Generate(const VMDK_NEW_DISK_PARAM* p, const DISK_GEOMETRY& g,
                     TEXT_ENCODING enc = TEXT_ENC_UTF8, u32 capacity = 65536)
{
    std::vector<char> out(capacity);
    u32 length = VmdkGenerateDescriptor(out.data(), capacity, p, &g, enc);
    return std::string(out.data(), length);
}

// 40320 sectors with 16 heads and 63 sectors per track: 40320 / (16 * 63) = 40 cylinders, the
// value the generated ddb.geometry.cylinders lines carry.
const DISK_GEOMETRY kGeometry = {16 * 63 * 40, 16, 63, 512};

}  // namespace

TEST(VmdkDescriptorGenerate, MonolithicSparseText)
{
    // The whole expected text: CID fffffffe and parentCID ffffffff, the extent as given, geometry
    // 40/16/63 from kGeometry, and no encoding line, since descriptorEncoding is 0 and the text is
    // UTF-8.
    ParamPtr p = NewParam(VMDK_NEW_EXTENT_SPARSE, false, {{"disk.vmdk", 40320}});
    EXPECT_EQ("# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
              "createType=\"monolithicSparse\"\n\n# Extent description\n"
              "RW 40320 SPARSE \"disk.vmdk\"\n\n# The Disk Data Base \n#DDB\n\n"
              "ddb.virtualHWVersion = \"7\"\nddb.geometry.cylinders = \"40\"\n"
              "ddb.geometry.heads = \"16\"\nddb.geometry.sectors = \"63\"\n"
              "ddb.adapterType = \"lsilogic\"\n",
              Generate(p.get(), kGeometry));
}

TEST(VmdkDescriptorGenerate, ExtentLineForms)
{
    // A stream-optimized sparse extent is written read-only and under the name
    // generated-stream.vmdk, whatever name the record holds, as the first find shows.
    ParamPtr stream = NewParam(VMDK_NEW_EXTENT_SPARSE, false, {{"s.vmdk", 1000}});
    stream->streamOptimized = 1;
    std::string text = Generate(stream.get(), kGeometry);
    EXPECT_NE(std::string::npos, text.find("\nRDONLY 1000 SPARSE \"generated-stream.vmdk\"\n"));
    EXPECT_NE(std::string::npos, text.find("createType=\"streamOptimized\""));

    // Flat extents carry a trailing offset of 0, and one non-split flat extent makes the disk
    // monolithicFlat.
    ParamPtr flat = NewParam(VMDK_NEW_EXTENT_FLAT, false, {{"disk-flat.vmdk", 1000}});
    text = Generate(flat.get(), kGeometry);
    EXPECT_NE(std::string::npos, text.find("\nRW 1000 FLAT \"disk-flat.vmdk\" 0\n"));
    EXPECT_NE(std::string::npos, text.find("createType=\"monolithicFlat\""));

    // VMFS extents are listed in record order without an offset, and the disk gets createType
    // vmfs.
    ParamPtr vmfs = NewParam(VMDK_NEW_EXTENT_VMFS, true, {{"a", 8}, {"b", 8}});
    text = Generate(vmfs.get(), kGeometry);
    EXPECT_NE(std::string::npos, text.find("RW 8 VMFS \"a\"\nRW 8 VMFS \"b\"\n"));
    EXPECT_NE(std::string::npos, text.find("createType=\"vmfs\""));
    // The thin-provisioning line must be the very last line: it is 26 characters with its newline,
    // so its last occurrence starts at text.size() - 26.
    EXPECT_EQ(text.size() - 26, text.rfind("ddb.thinProvisioned = \"1\"\n"));

    // Three split sparse extents give twoGbMaxExtentSparse and one RW line each, in record order
    // with their own sector counts.
    ParamPtr split = NewParam(VMDK_NEW_EXTENT_SPARSE, true,
                              {{"d-s001.vmdk", 4}, {"d-s002.vmdk", 5}, {"d-s003.vmdk", 6}});
    text = Generate(split.get(), kGeometry);
    EXPECT_NE(std::string::npos, text.find("createType=\"twoGbMaxExtentSparse\""));
    EXPECT_NE(std::string::npos, text.find("RW 4 SPARSE \"d-s001.vmdk\"\nRW 5 SPARSE "
                                           "\"d-s002.vmdk\"\nRW 6 SPARSE \"d-s003.vmdk\"\n"));
}

// Each generated text reads back as the disk it describes, with the encoding it is written in.
TEST(VmdkDescriptorGenerate, TextReadsBack)
{
    // A split flat disk whose first name holds non-ASCII UTF-8 bytes, so the Shift_JIS rows expect
    // different name bytes back than the UTF-8 rows.
    ParamPtr p = NewParam(VMDK_NEW_EXTENT_FLAT, true,
                          {{"\xe3\x81\x82-f001.vmdk", 4000}, {"b-f002.vmdk", 96}});
    // IDE and index 9 differ from NewParam's defaults, so reading them back shows that the
    // generator wrote them.
    p->adapterType = VMDK_ADAPTER_IDE;
    p->hwVersionIndex = 9;
    // Each row gives four things: the encoding passed to the generator, the descriptorEncoding
    // field, the encoding line expected right after version=1, and the first extent name as it
    // appears in that encoding. With UTF-8, the line is written only when descriptorEncoding is
    // nonzero; with Shift_JIS, it is written even for 0.
    const struct {
        TEXT_ENCODING enc;
        u32 descriptorEncoding;
        const char* line;
        const char* name;
    } forms[] = {
        {TEXT_ENC_UTF8, 0, "", "\xe3\x81\x82-f001.vmdk"},
        {TEXT_ENC_UTF8, 2, "encoding=\"UTF-8\"\n", "\xe3\x81\x82-f001.vmdk"},
        {TEXT_ENC_UTF8, 1, "encoding=\"UTF-8\"\n", "\xe3\x81\x82-f001.vmdk"},
        {TEXT_ENC_SHIFT_JIS, 0, "encoding=\"Shift_JIS\"\n", "\x82\xa0-f001.vmdk"},
        {TEXT_ENC_SHIFT_JIS, 1, "encoding=\"Shift_JIS\"\n", "\x82\xa0-f001.vmdk"},
    };
    for (const auto& f : forms) {
        p->descriptorEncoding = f.descriptorEncoding;
        std::string text = Generate(p.get(), kGeometry, f.enc);
        ASSERT_FALSE(text.empty()) << f.enc << " " << f.descriptorEncoding;
        // The encoding line, when present, must sit between version=1 and CID at the very start of
        // the text.
        EXPECT_EQ(0u, text.find(std::string("# Disk DescriptorFile\nversion=1\n") + f.line +
                                "CID=fffffffe\n"));
        std::unique_ptr<VMDK_DESCRIPTOR, Deleter> d(
            (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR)));
        VmdkDescriptorReset(d.get());
        TEXT_VIEW v = {text.data(), (u32)text.size()};
        ASSERT_TRUE(VmdkParseDescriptor(d.get(), &v));
        // The parser sees only the text, so the encoding it reports comes from what the generator
        // wrote.
        EXPECT_EQ(f.enc, d->textEncoding);
        EXPECT_EQ(1u, d->split);
        EXPECT_EQ(1u, d->flat);
        EXPECT_EQ(2u, d->extentCount);
        EXPECT_EQ(f.name, std::string(d->extents[0].fileName.data, d->extents[0].fileName.length));
        EXPECT_EQ(96u, d->extents[1].sectors);
        // Index 9 reads back as 9 because the generator writes it as "12" and the parser maps "12"
        // to 9 (see DefaultsAndMappings).
        EXPECT_EQ(9, d->hwVersionIndex);
        EXPECT_EQ(VMDK_ADAPTER_IDE, d->adapterType);
        // 40 cylinders, from kGeometry's 40320 sectors over 16 heads and 63 sectors.
        EXPECT_EQ(40u, d->cylinders);
    }
}

// Each refusal must report length 0, which Generate turns into an empty string.
TEST(VmdkDescriptorGenerate, Refusals)
{
    // A non-split disk may not have two extents, and a split disk may not have none.
    ParamPtr two = NewParam(VMDK_NEW_EXTENT_SPARSE, false, {{"a", 1}, {"b", 1}});
    EXPECT_EQ("", Generate(two.get(), kGeometry));
    ParamPtr none = NewParam(VMDK_NEW_EXTENT_SPARSE, true, {});
    EXPECT_EQ("", Generate(none.get(), kGeometry));
    // A quote or a newline in a name is refused, for sparse and flat extents alike.
    ParamPtr quote = NewParam(VMDK_NEW_EXTENT_SPARSE, false, {{"a\"b", 1}});
    EXPECT_EQ("", Generate(quote.get(), kGeometry));
    ParamPtr newline = NewParam(VMDK_NEW_EXTENT_FLAT, false, {{"a\nb", 1}});
    EXPECT_EQ("", Generate(newline.get(), kGeometry));
    // Each size fits in 32 bits, but 0xFFFFFFFF + 1 does not, so the total is refused.
    ParamPtr huge = NewParam(VMDK_NEW_EXTENT_SPARSE, true, {{"a", 0xFFFFFFFFu}, {"b", 1}});
    EXPECT_EQ("", Generate(huge.get(), kGeometry));
    ParamPtr ok = NewParam(VMDK_NEW_EXTENT_SPARSE, false, {{"a", 1}});
    // EUC-JP and UTF-16LE output are refused; among the encodings used here only UTF-8 and
    // Shift_JIS produce text.
    EXPECT_EQ("", Generate(ok.get(), kGeometry, TEXT_ENC_EUC_JP));
    EXPECT_EQ("", Generate(ok.get(), kGeometry, TEXT_ENC_UTF16LE));
    // The text and its terminator must fit the capacity.
    std::string whole = Generate(ok.get(), kGeometry);
    // A capacity of length + 1 holds the text and its terminator; one byte less gives nothing
    // rather than a truncated text.
    EXPECT_EQ(whole, Generate(ok.get(), kGeometry, TEXT_ENC_UTF8, (u32)whole.size() + 1));
    EXPECT_EQ("", Generate(ok.get(), kGeometry, TEXT_ENC_UTF8, (u32)whole.size()));
    // A name not terminated inside its record.
    memset(VmdkNewDiskExtents(ok.get())[0].name, 'x', VMDK_NEW_NAME_BYTES);
    EXPECT_EQ("", Generate(ok.get(), kGeometry));
    // Asking for more records than VMDK_MAX_EXTENTS returns NULL.
    EXPECT_EQ(NULL, VmdkNewDiskParamAlloc(VMDK_MAX_EXTENTS + 1));
}

TEST(VmdkDescriptorGenerate, GeometryWithoutHeadsUsesDefaults)
{
    // With zero heads and sectors the generator falls back to 16 and 63: 2000000 / (16 * 63) =
    // 1984.1, written as 1984 cylinders.
    ParamPtr p = NewParam(VMDK_NEW_EXTENT_SPARSE, false, {{"a", 2000000}});
    DISK_GEOMETRY zero = {2000000, 0, 0, 512};
    std::string text = Generate(p.get(), zero);
    EXPECT_NE(std::string::npos, text.find("cylinders = \"1984\"\nddb.geometry.heads = \"16\"\n"
                                           "ddb.geometry.sectors = \"63\""));
}

TEST(VmdkDescriptorGenerate, ParamCopy)
{
    ParamPtr p = NewParam(VMDK_NEW_EXTENT_FLAT, true, {{"a", 1}, {"b", 2}});
    ParamPtr copy(VmdkNewDiskParamCopy(p.get()));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(2u, copy->extentCount);
    EXPECT_STREQ("b", VmdkNewDiskExtents(copy.get())[1].name);
    EXPECT_EQ(2u, VmdkNewDiskExtents(copy.get())[1].sectors);
    // Beyond the extent records reached through VmdkNewDiskExtents, the leading
    // sizeof(VMDK_NEW_DISK_PARAM) bytes of the copy must equal the original's.
    EXPECT_EQ(0, memcmp(p.get(), copy.get(), sizeof(VMDK_NEW_DISK_PARAM)));
}

// qemu-img reads generated descriptors of flat disks over extents written here, with the
// content of the raw data and the geometry written.
TEST(VmdkDescriptorGenerate, QemuReadsFlatDisks)
{
    TempDir dir;
    const u32 sectors = 4096;
    // 4096 sectors of 512 bytes is 2097152 bytes, the 2 MiB that qemu-img must report.
    WritePatternRaw(dir.File("raw"), sectors, 7);
    std::vector<unsigned char> raw = ReadFileBytes(dir.File("raw"));
    ASSERT_EQ(sectors * 512u, raw.size());

    // One flat extent, and the same data split over two flat extents.
    WriteFileBytes(dir.File("one-flat.vmdk"), raw);
    // The split disk cuts the same bytes at sector 1024, so its extents of 1024 and 3072 sectors
    // together are the raw file.
    WriteFileBytes(dir.File("two-f001.vmdk"),
                   std::vector<unsigned char>(raw.begin(), raw.begin() + 1024 * 512));
    WriteFileBytes(dir.File("two-f002.vmdk"),
                   std::vector<unsigned char>(raw.begin() + 1024 * 512, raw.end()));
    ParamPtr one = NewParam(VMDK_NEW_EXTENT_FLAT, false, {{"one-flat.vmdk", sectors}});
    ParamPtr two = NewParam(VMDK_NEW_EXTENT_FLAT, true,
                            {{"two-f001.vmdk", 1024}, {"two-f002.vmdk", sectors - 1024}});
    DISK_GEOMETRY g = {sectors, 16, 63, 512};
    // Each descriptor is written next to its extents under a fixed name and overwritten for each
    // encoding; the extent names are ASCII, so both encodings name the same files.
    for (auto* p : {one.get(), two.get()}) {
        std::string name = p->split ? "two.vmdk" : "one.vmdk";
        for (TEXT_ENCODING enc : {TEXT_ENC_UTF8, TEXT_ENC_SHIFT_JIS}) {
            std::string text = Generate(p, g, enc);
            ASSERT_FALSE(text.empty());
            WriteFileText(dir.File(name), text);
            std::string out;
            // qemu-img must open the descriptor; out keeps its output for the checks below and for
            // the failure message.
            ASSERT_EQ(0, RunCommand("qemu-img info " + ShellQuote(dir.File(name)), &out)) << out;
            EXPECT_NE(std::string::npos, out.find("file format: vmdk")) << out;
            EXPECT_NE(std::string::npos, out.find("virtual size: 2 MiB (2097152 bytes)")) << out;
            EXPECT_NE(std::string::npos,
                      out.find(p->split ? "twoGbMaxExtentFlat" : "monolithicFlat"))
                << out;
            // The contents are compared with the raw file, so the extent order and sizes in the
            // text must match the split at sector 1024.
            EXPECT_TRUE(QemuCompareWithRaw(dir.File(name), dir.File("raw"), &out)) << out;
        }
    }
}
