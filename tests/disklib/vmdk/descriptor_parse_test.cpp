// The descriptor line grammar and parser: what is accepted, what each key means, and that bad
// or hostile text gives an error code, never a crash.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor.h"

namespace {

// Tests the VMDK descriptor parser and the line-level helpers it uses. Parse wraps
// VmdkParseDescriptor and, on failure, asks VmdkParseDescriptorResult for the error code, so each
// case compares one int. Base and Child assemble full base-disk and child-disk texts from a shared
// header, so a case can differ from a valid text by one change. The tests cover the fields a parse
// fills, defaults and value mappings, and keys and words in any case. They also cover encoding
// lines, a table of malformed and hostile texts, the pieces a key or extent line splits into, and
// the name and geometry helpers.
struct DescriptorDeleter {
    void operator()(VMDK_DESCRIPTOR* d) const { MemFree(d); }
};
using DescriptorPtr = std::unique_ptr<VMDK_DESCRIPTOR, DescriptorDeleter>;

// Each descriptor is reset right after allocation; tests that parse a second text into the same
// one reset it again before reusing it.
DescriptorPtr NewDescriptor()
{
    DescriptorPtr d((VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR)));
    VmdkDescriptorReset(d.get());
    return d;
}

TEXT_VIEW View(const std::string& s)
{
    return TEXT_VIEW{s.data(), (u32)s.size()};
}

// A view whose data is NULL reads as an empty string, so absent fields can be compared with "".
std::string Str(const TEXT_VIEW& v)
{
    return std::string(v.data == NULL ? "" : v.data, v.length);
}

// Returns DISK_OK when parsing succeeds; otherwise, the code VmdkParseDescriptorResult gives for
// the same view.
int Parse(const std::string& text, VMDK_DESCRIPTOR* d)
{
    TEXT_VIEW view = View(text);
    return VmdkParseDescriptor(d, &view) ? DISK_OK : VmdkParseDescriptorResult(d, &view);
}

int Parse(const std::string& text)
{
    DescriptorPtr d = NewDescriptor();
    return Parse(text, d.get());
}

// kHead is 32 characters: 22 for the comment line and 10 for version=1 with its newline, so
// substr(32) on a built text removes exactly those two lines (used by the no version and version 2
// rows).
const std::string kHead = "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n";
// A base text without an adapter line is refused, and "4" maps to hardware version index 1.
const std::string kBaseDdb =
    "ddb.virtualHWVersion = \"4\"\nddb.geometry.cylinders = \"2\"\n"
    "ddb.geometry.heads = \"16\"\nddb.geometry.sectors = \"63\"\nddb.adapterType = \"ide\"\n";

// Extents go under the extent comment, and the DDB lines come after a blank line and the DDB
// comment.
std::string Base(const std::string& createType, const std::string& extents)
{
    return kHead + "createType=\"" + createType + "\"\n\n# Extent description\n" + extents +
           "\n# The Disk Data Base \n#DDB\n\n" + kBaseDdb;
}

// A child text with a parent hint and no geometry or adapter lines, which a child may not carry;
// extra adds lines at the end.
std::string Child(const std::string& extents, const std::string& extra = "")
{
    return kHead + "createType=\"monolithicSparse\"\nparentFileNameHint=\"parent.vmdk\"\n" +
           extents + extra;
}

}  // namespace

TEST(VmdkDescriptorParse, BaseDiskFields)
{
    DescriptorPtr d = NewDescriptor();
    // twoGbMaxExtentFlat makes the disk split and flat; the second extent is VMFS and RDONLY, yet
    // it is recorded with the flat extent type and its offset 7.
    std::string text = Base("twoGbMaxExtentFlat",
                            "RW 4192256 FLAT \"disk-f001.vmdk\" 0\n"
                            "RDONLY 100 VMFS \"disk-f002.vmdk\" 7\n");
    ASSERT_EQ(DISK_OK, Parse(text, d.get()));
    EXPECT_EQ(1u, d->split);
    EXPECT_EQ(1u, d->flat);
    EXPECT_EQ(0u, d->hasParent);
    ASSERT_EQ(2u, d->extentCount);
    EXPECT_EQ(4192256u, d->extents[0].sectors);
    EXPECT_EQ("disk-f001.vmdk", Str(d->extents[0].fileName));
    EXPECT_EQ((u32)VMDK_EXTENT_FLAT, d->extents[1].type);
    EXPECT_EQ(7u, d->extents[1].offset);
    EXPECT_EQ("12345678", Str(d->cid));
    EXPECT_EQ("ffffffff", Str(d->parentCid));
    EXPECT_EQ("twoGbMaxExtentFlat", Str(d->createType));
    // Version "4" maps to index 1.
    EXPECT_EQ(1, d->hwVersionIndex);
    EXPECT_EQ(2u, d->cylinders);
    EXPECT_EQ(16u, d->heads);
    EXPECT_EQ(63u, d->sectors);
    EXPECT_EQ(VMDK_ADAPTER_IDE, d->adapterType);
    // With no ddb.uuid or encoding line, both are flagged absent, and the text is read as UTF-8.
    EXPECT_EQ(1, d->uuidAbsent);
    EXPECT_EQ(1, d->encodingAbsent);
    EXPECT_EQ((u32)VMDK_ENCODING_NONE, d->encodingKind);
    EXPECT_EQ((u32)TEXT_ENC_UTF8, d->textEncoding);
}

TEST(VmdkDescriptorParse, ChildDiskFields)
{
    DescriptorPtr d = NewDescriptor();
    // parentFileNameHint2 must not replace the first hint: the hint read back below is still the
    // first one's.
    std::string text = Child("RW 2048 SPARSE \"child.vmdk\"\n",
                             "ddb.virtualHWVersion = \"10\"\nddb.uuid = \"60 00 C2\"\n") +
                       "parentFileNameHint2=\"x\"\n";
    // The hint is trimmed of blanks at both ends.
    std::string spaced = text;
    // 13 is the length of the quoted "parent.vmdk" with both quotes; the blanks put inside the
    // quotes must be trimmed off again.
    spaced.replace(spaced.find("\"parent.vmdk\""), 13, "\" \t../p/parent.vmdk  \"");
    ASSERT_EQ(DISK_OK, Parse(spaced, d.get()));
    EXPECT_EQ(1u, d->hasParent);
    EXPECT_EQ(0u, d->split);
    EXPECT_EQ("../p/parent.vmdk", Str(d->parentFileNameHint));
    // Version "10" maps to index 7.
    EXPECT_EQ(7, d->hwVersionIndex);
    EXPECT_EQ(0, d->uuidAbsent);
    EXPECT_EQ("60 00 C2", Str(d->uuid));
    // A child without geometry lines reads heads as 0 and its adapter as absent, while a base disk
    // defaults heads to 16 (see DefaultsAndMappings).
    EXPECT_EQ(0u, d->heads);
    EXPECT_EQ(VMDK_ADAPTER_ABSENT, d->adapterType);
}

TEST(VmdkDescriptorParse, DefaultsAndMappings)
{
    DescriptorPtr d = NewDescriptor();
    // A base disk without geometry lines and with an unquoted adapter value.
    std::string noGeometry = kHead + "createType=\"monolithicSparse\"\nRW 8 SPARSE \"a.vmdk\"\n" +
                             "ddb.virtualHWVersion = \"13\"\nddb.adapterType=lsilogic\n";
    ASSERT_EQ(DISK_OK, Parse(noGeometry, d.get()));
    // Without geometry lines, cylinders stay 0 while heads and sectors default to 16 and 63.
    EXPECT_EQ(0u, d->cylinders);
    EXPECT_EQ(16u, d->heads);
    EXPECT_EQ(63u, d->sectors);
    EXPECT_EQ(7, d->hwVersionIndex);   // 13 is written back as "10"
    EXPECT_EQ(VMDK_ADAPTER_LSILOGIC, d->adapterType);

    // Each row maps a virtualHWVersion text to its index: 3 gives 0, 6 gives 3, 9 gives 6, and 10
    // to 12 give 7 to 9. "1" and "2" are taken as index 7, whose name is "10", and "0" is refused.
    const struct {
        const char* version;
        i32 index;
    } versions[] = {{"3", 0}, {"6", 3}, {"9", 6}, {"10", 7}, {"11", 8}, {"12", 9}, {"1", 7},
                    {"2", 7}, {"0", -1}};
    for (const auto& v : versions) {
        std::string text = noGeometry;
        // Replaces the quoted "13", 4 characters, with the row's version.
        text.replace(text.find("\"13\""), 4, std::string("\"") + v.version + "\"");
        VmdkDescriptorReset(d.get());
        int result = Parse(text, d.get());
        if (v.index < 0) {
            EXPECT_EQ(DISK_ERR_READ, result) << v.version;
        } else {
            ASSERT_EQ(DISK_OK, result) << v.version;
            EXPECT_EQ(v.index, d->hwVersionIndex) << v.version;
            // Except for 1 and 2, each index names the version it was read from.
            EXPECT_EQ(std::string(v.version == std::string("1") || v.version == std::string("2")
                                      ? "10"
                                      : v.version),
                      VmdkHwVersionName(d->hwVersionIndex));
        }
    }
}

TEST(VmdkDescriptorParse, KeysAndWordsIgnoreCase)
{
    DescriptorPtr d = NewDescriptor();
    // Keys, access words, extent kinds, create type, encoding and adapter values appear in mixed
    // case, with blanks around = and an unquoted version value.
    std::string text = "VERSION = 1\nEncoding=\"shift_jis\"\ncid=1\nPARENTcid=2\n"
                       "CreateType=\"MONOLITHICSPARSE\"\nrw 8 sparse \"a.vmdk\"\n"
                       "DDB.virtualhwversion=\"7\"\nddb.ADAPTERTYPE=\"BusLogic\"\n";
    ASSERT_EQ(DISK_OK, Parse(text, d.get()));
    EXPECT_EQ((u32)VMDK_ENCODING_SHIFT_JIS, d->encodingKind);
    EXPECT_EQ((u32)TEXT_ENC_SHIFT_JIS, d->textEncoding);
    EXPECT_EQ(VMDK_ADAPTER_BUSLOGIC, d->adapterType);
    EXPECT_EQ(0u, d->split);
    // The upper-case create type still resolves to monolithicSparse.
    EXPECT_EQ(VMDK_CREATE_MONOLITHIC_SPARSE, VmdkCreateTypeFromText(&d->createType, 2));
}

TEST(VmdkDescriptorParse, EncodingKinds)
{
    DescriptorPtr d = NewDescriptor();
    std::string base = Base("monolithicSparse", "RW 8 SPARSE \"a.vmdk\"\n");
    std::string withUtf8 = base;
    // The encoding line goes just before CID, after version=1.
    withUtf8.insert(withUtf8.find("CID"), "encoding=\"UTF-8\"\n");
    ASSERT_EQ(DISK_OK, Parse(withUtf8, d.get()));
    EXPECT_EQ((u32)VMDK_ENCODING_UTF8, d->encodingKind);
    EXPECT_EQ((u32)TEXT_ENC_UTF8, d->textEncoding);

    std::string withOther = base;
    // An unknown encoding name is kept as text under VMDK_ENCODING_OTHER, while the text is still
    // read as UTF-8.
    withOther.insert(withOther.find("CID"), "encoding=\"windows-1252\"\n");
    VmdkDescriptorReset(d.get());
    ASSERT_EQ(DISK_OK, Parse(withOther, d.get()));
    EXPECT_EQ((u32)VMDK_ENCODING_OTHER, d->encodingKind);
    EXPECT_EQ("windows-1252", Str(d->encodingName));
    EXPECT_EQ((u32)TEXT_ENC_UTF8, d->textEncoding);

    // After a Shift_JIS line, names are read as Shift_JIS: 0x82 0xA0 is one character.
    std::string sjis = base;
    sjis.insert(sjis.find("CID"), "encoding=\"Shift_JIS\"\n");
    // Replaces the 6 characters of a.vmdk.
    sjis.replace(sjis.find("a.vmdk"), 6, "\x82\xa0.vmdk");
    VmdkDescriptorReset(d.get());
    ASSERT_EQ(DISK_OK, Parse(sjis, d.get()));
    EXPECT_EQ("\x82\xa0.vmdk", Str(d->extents[0].fileName));
}

// Each row: a text and the result the parser must give. Nothing may crash on any of them.
TEST(VmdkDescriptorParse, RulesAndHostileText)
{
    // The smallest valid extent line, reused by most rows.
    const std::string sparse1 = "RW 8 SPARSE \"a.vmdk\"\n";
    // 1000 one-sector extents are accepted and one more is refused, so 1000 is the most a
    // descriptor may list.
    std::string manyExtents;
    for (int i = 0; i < 1000; ++i) {
        manyExtents += "RW 1 SPARSE \"s" + std::to_string(i) + ".vmdk\"\n";
    }
    // kHead followed by 256 bytes running from 0xFF down to 0x00, so the parser meets every byte
    // value, NUL last.
    std::string binary = kHead;
    for (int i = 0; i < 256; ++i) {
        binary += (char)(255 - i);
    }
    // Rules the rows hold: unknown keys may come before version=1, but CID and extent lines may
    // not. Version must be 1 and appear once, and CID may not repeat. An empty text, a CID of
    // blanks or a blank hint is refused, and a child may not carry adapter or geometry lines but
    // may carry a hardware version. monolithicSparse needs one SPARSE extent without offset.
    // NOACCESS, unknown kinds and extents without a file are refused.
    const struct {
        const char* what;
        std::string text;
        int result;
    } cases[] = {
        {"plain base", Base("monolithicSparse", sparse1), DISK_OK},
        {"no newline at end", Base("monolithicSparse", "RW 8 SPARSE \"a.vmdk\""), DISK_OK},
        {"CR LF and CR line ends", "version=1\r\nCID=1\rparentCID=2\r\n"
                                   "createType=\"monolithicSparse\"\r\nRW 8 SPARSE \"a.vmdk\"\r\n"
                                   "ddb.virtualHWVersion=\"4\"\rddb.adapterType=\"ide\"",
         DISK_OK},
        {"unknown key before version", "foo=bar\n" + Base("monolithicSparse", sparse1), DISK_OK},
        {"CID before version", "CID=1\n" + Base("monolithicSparse", sparse1), DISK_ERR_READ},
        {"extent before version", sparse1 + Base("monolithicSparse", sparse1), DISK_ERR_READ},
        {"version 2", "version=2\n" + Base("monolithicSparse", sparse1).substr(32), DISK_ERR_READ},
        {"second version", Base("monolithicSparse", sparse1) + "version=1\n", DISK_ERR_READ},
        {"second CID", Base("monolithicSparse", sparse1) + "CID=3\n", DISK_ERR_READ},
        {"no version", Base("monolithicSparse", sparse1).substr(32), DISK_ERR_READ},
        {"empty text", "", DISK_ERR_READ},
        {"only CID with blanks after =", "version=1\nCID=   \nparentCID=1\n"
                                         "createType=\"monolithicSparse\"\n" + sparse1 + kBaseDdb,
         DISK_ERR_READ},
        {"hint and adapter", Child(sparse1, "ddb.adapterType=\"ide\"\n"), DISK_ERR_READ},
        {"child with geometry", Child(sparse1, "ddb.geometry.heads=\"16\"\n"), DISK_ERR_READ},
        {"child with hw version", Child(sparse1, "ddb.virtualHWVersion=\"4\"\n"), DISK_OK},
        {"blank hint", Child(sparse1).replace(Child(sparse1).find("\"parent.vmdk\""), 13, "\"  \""),
         DISK_ERR_READ},
        {"base without adapter", kHead + "createType=\"monolithicSparse\"\n" + sparse1 +
                                     "ddb.virtualHWVersion=\"4\"\n",
         DISK_ERR_READ},
        {"monolithicSparse offset 1", Base("monolithicSparse", "RW 8 SPARSE \"a.vmdk\" 1\n"),
         DISK_ERR_READ},
        {"monolithicSparse two extents", Base("monolithicSparse", sparse1 + sparse1),
         DISK_ERR_READ},
        {"monolithicSparse flat extent", Base("monolithicSparse", "RW 8 FLAT \"a\" 0\n"),
         DISK_ERR_READ},
        {"monolithicFlat child", Child("RW 8 FLAT \"a\" 0\n").replace(
                                     Child("").find("monolithicSparse"), 16, "monolithicFlat"),
         DISK_ERR_READ},
        {"twoGb sparse none", Base("twoGbMaxExtentSparse", ""), DISK_ERR_READ},
        {"vmfs", Base("vmfs", "RW 8 VMFS \"a\"\nRW 8 FLAT \"b\" 3\n"), DISK_OK},
        {"unknown createType", Base("custom", sparse1), DISK_ERR_READ},
        {"RDONLY", Base("streamOptimized", "RDONLY 8 SPARSE \"a.vmdk\"\n"), DISK_OK},
        {"access NOACCESS", Base("monolithicSparse", "NOACCESS 8 SPARSE \"a\"\n"), DISK_ERR_READ},
        {"unknown extent kind", Base("monolithicSparse", "RW 8 ZERO \"a\"\n"), DISK_ERR_READ},
        // An extent without a file would shift the extents after it if it were skipped.
        {"extent without file", Base("twoGbMaxExtentSparse", sparse1 + "RW 50 ZERO\n" + sparse1),
         DISK_ERR_READ},
        {"NOACCESS extent without file",
         Base("twoGbMaxExtentSparse", sparse1 + "noaccess 50 zero # gap\n" + sparse1),
         DISK_ERR_READ},
        {"words that are no extent", Base("monolithicSparse", sparse1) + "RW notes here\n",
         DISK_OK},
        {"size not a number", Base("monolithicSparse", "RW 8x SPARSE \"a\"\n"), DISK_ERR_READ},
        {"negative size", Base("monolithicSparse", "RW -8 SPARSE \"a\"\n"), DISK_ERR_READ},
        {"size beyond u32", Base("monolithicSparse", "RW 4294967296 SPARSE \"a\"\n"),
         DISK_ERR_TOO_LARGE},
        {"size of 30 digits",
         Base("monolithicSparse", "RW 999999999999999999999999999999 SPARSE \"a\"\n"),
         DISK_ERR_TOO_LARGE},
        {"largest size", Base("monolithicSparse", "RW 4294967295 SPARSE \"a\"\n"), DISK_OK},
        {"sizes beyond u32 together",
         Base("twoGbMaxExtentSparse", "RW 4294967295 SPARSE \"a\"\nRW 1 SPARSE \"b\"\n"),
         DISK_ERR_TOO_LARGE},
        {"offset beyond u64", Base("monolithicFlat", "RW 8 FLAT \"a\" 18446744073709551616\n"),
         DISK_ERR_FORMAT},
        {"offset wrapping as bytes",
         Base("monolithicFlat", "RW 8 FLAT \"a\" 36028797018963968\n"), DISK_ERR_FORMAT},
        {"offset not a number", Base("monolithicFlat", "RW 8 FLAT \"a\" 0x10\n"), DISK_ERR_READ},
        {"missing closing quote is no extent line",
         Base("monolithicSparse", "RW 8 SPARSE \"a.vmdk\n"), DISK_ERR_READ},
        {"missing quotes is no extent line", Base("monolithicSparse", "RW 8 SPARSE a.vmdk\n"),
         DISK_ERR_READ},
        {"unterminated quoted value", kHead + "createType=\"monolithicSparse\n" + sparse1 + kBaseDdb,
         DISK_ERR_READ},
        {"truncated extent line", Base("monolithicSparse", "RW 8 SPA"), DISK_ERR_READ},
        {"truncated key line", Base("monolithicSparse", sparse1) + "ddb.adapterType", DISK_OK},
        {"truncated in the middle", Base("monolithicSparse", sparse1).substr(0, 90),
         DISK_ERR_READ},
        {"hw version overflow", Base("monolithicSparse", sparse1).replace(
                                    Base("monolithicSparse", sparse1).find("\"4\""), 3,
                                    "\"99999999999\""),
         DISK_ERR_READ},
        {"unknown adapter", Base("monolithicSparse", sparse1).replace(
                                Base("monolithicSparse", sparse1).find("\"ide\""), 5, "\"scsi\""),
         DISK_ERR_READ},
        {"1000 extents", Base("twoGbMaxExtentSparse", manyExtents), DISK_OK},
        {"1001 extents", Base("twoGbMaxExtentSparse", manyExtents + sparse1), DISK_ERR_READ},
        {"binary junk", binary, DISK_ERR_READ},
        {"junk after a valid text", Base("monolithicSparse", sparse1) + "\x01\x02\xff\xfe\x80", DISK_OK},
        // A NUL is an ordinary character to the parser (the reader cuts the text there).
        {"NUL inside", Base("monolithicSparse", sparse1) + std::string("\0CID=4\n", 7),
         DISK_OK},
    };
    // Sizes of 4294967296 (2^32) or 30 digits, or a sum over u32, give DISK_ERR_TOO_LARGE, while
    // 4294967295 passes. An offset past u64 gives DISK_ERR_FORMAT, as does 36028797018963968
    // (2^55), since 2^55 * 512 = 2^64 wraps. Other malformed numbers give DISK_ERR_READ. Lines
    // that are neither extent nor key lines, such as RW notes here or junk after a valid text, are
    // skipped.
    for (const auto& c : cases) {
        // Every row is parsed into its own fresh descriptor.
        EXPECT_EQ(c.result, Parse(c.text)) << c.what;
    }
}

TEST(VmdkDescriptorLines, KeyLinePieces)
{
    TEXT_VIEW lead, key, sep, value, trail;
    // A key line splits into five pieces: leading blanks, the key, the separator with its blanks,
    // the value without its quotes, and the rest with its comment.
    std::string line = "  ddb.uuid =\t\"60 00\"  # note";
    TEXT_VIEW v = View(line);
    // The same line is refused when the flag is false and split when it is true.
    EXPECT_FALSE(VmdkSplitKeyValue(&v, &lead, &key, &sep, &value, &trail, false, 2));
    ASSERT_TRUE(VmdkSplitKeyValue(&v, &lead, &key, &sep, &value, &trail, true, 2));
    EXPECT_EQ("  ", Str(lead));
    EXPECT_EQ("ddb.uuid", Str(key));
    EXPECT_EQ(" =\t", Str(sep));
    EXPECT_EQ("60 00", Str(value));
    EXPECT_EQ("  # note", Str(trail));

    std::string bare = "CID=fffffffe#c";
    v = View(bare);
    // Outputs may be NULL, and a # right after an unquoted value starts the trailing piece.
    ASSERT_TRUE(VmdkSplitKeyValue(&v, NULL, &key, NULL, &value, &trail, false, 2));
    EXPECT_EQ("fffffffe", Str(value));
    EXPECT_EQ("#c", Str(trail));

    // An empty value right after = is accepted with length 0, while CID = with a trailing blank is
    // refused below.
    std::string empty = "CID=";
    v = View(empty);
    ASSERT_TRUE(VmdkSplitKeyValue(&v, NULL, NULL, &sep, &value, NULL, false, 2));
    EXPECT_EQ("=", Str(sep));
    EXPECT_EQ(0u, value.length);

    // Each is refused under both flag settings. They have no = or no key, a # or quotes in the
    // key, or a blank inside the key or an unquoted value. Others have a second = or a stray quote
    // in the value, or are empty, blank or commented-out lines.
    for (const char* bad : {"CID", "CID = ", "C#D=1", "=1", "\"a\"=1", "CID x=1", "CID==1",
                            "CID=a=b", "CID=a\"b", "CID=a b", "", "   ", "# CID=1"}) {
        std::string s = bad;
        v = View(s);
        EXPECT_FALSE(VmdkSplitKeyValue(&v, NULL, NULL, NULL, NULL, NULL, false, 2)) << bad;
        EXPECT_FALSE(VmdkSplitKeyValue(&v, NULL, NULL, NULL, NULL, NULL, true, 2)) << bad;
    }
    // Blanks followed by a comment count as blank, as does an empty line; any other character
    // before the # does not.
    EXPECT_TRUE(VmdkLineIsBlank(&(v = View(" \t# x")), 2));
    EXPECT_TRUE(VmdkLineIsBlank(&(v = View("")), 2));
    EXPECT_FALSE(VmdkLineIsBlank(&(v = View(" a#")), 2));
}

TEST(VmdkDescriptorLines, ExtentLinePieces)
{
    // An extent line splits into eleven pieces that alternate blanks and words: leading blanks,
    // access, gap, size, gap, kind, gap, the name without quotes, gap, offset, and the trailing
    // text with its comment.
    TEXT_VIEW p[11];
    std::string line = " RW  100\tFLAT \"my disk.vmdk\"  64 # c";
    TEXT_VIEW v = View(line);
    ASSERT_TRUE(VmdkSplitExtentLine(&v, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7],
                                    &p[8], &p[9], &p[10], 2));
    const char* expected[11] = {" ",  "RW", "  ", "100",  "\t", "FLAT",
                                " ", "my disk.vmdk", "  ", "64", " # c"};
    std::string joined;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(expected[i], Str(p[i])) << i;
    }
    // Refused: no name, an unquoted or unclosed name, a # inside the size or before the name, a
    // second offset, an = after the offset, two quoted names, and a quote glued to the size.
    for (const char* bad : {"RW 100 FLAT", "RW 100 FLAT name", "RW 100 FLAT \"a", "RW 1#0 FLAT \"a\"",
                            "RW 100 FLAT \"a\" 1 2", "RW 100 FLAT \"a\" 1=", "RW 100 FLAT #\"a\"",
                            "RW 100 FLAT \"a\" \"b\"", "RW 100\"x\" FLAT \"a\""}) {
        std::string s = bad;
        v = View(s);
        EXPECT_FALSE(VmdkSplitExtentLine(&v, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                         NULL, NULL, 2))
            << bad;
    }
}

TEST(VmdkDescriptorNames, NamesAndGeometry)
{
    // Encoding 1 names Shift_JIS and other values, 0 and 7 here, name UTF-8. Adapter -1 names
    // lsilogic, and hardware version index -1 names "10", so out-of-range values still get a name,
    // while create type 6 gives NULL.
    EXPECT_STREQ("Shift_JIS", VmdkEncodingName(1));
    EXPECT_STREQ("UTF-8", VmdkEncodingName(0));
    EXPECT_STREQ("UTF-8", VmdkEncodingName(7));
    EXPECT_STREQ("ide", VmdkAdapterName(0));
    EXPECT_STREQ("buslogic", VmdkAdapterName(1));
    EXPECT_STREQ("lsilogic", VmdkAdapterName(2));
    EXPECT_STREQ("lsilogic", VmdkAdapterName(-1));
    EXPECT_STREQ("3", VmdkHwVersionName(0));
    EXPECT_STREQ("12", VmdkHwVersionName(9));
    EXPECT_STREQ("10", VmdkHwVersionName(-1));
    // Create types match case-insensitively but only as whole words: monolithic alone is unknown.
    std::string odd = "TwoGbMaxExtentSPARSE";
    TEXT_VIEW v = View(odd);
    EXPECT_EQ(VMDK_CREATE_TWO_GB_SPARSE, VmdkCreateTypeFromText(&v, 2));
    EXPECT_EQ(VMDK_CREATE_UNKNOWN, VmdkCreateTypeFromText(&(v = View("monolithic")), 2));
    EXPECT_STREQ("streamOptimized", VmdkCreateTypeName(VMDK_CREATE_STREAM_OPTIMIZED));
    EXPECT_EQ(NULL, VmdkCreateTypeName(6));

    u32 c, h, s;
    // Enough sectors for 32766 cylinders of 16 heads and 63 sectors.
    DISK_GEOMETRY g = {16383u * 16 * 63 * 2, 16, 63, 512};
    // For IDE the cylinder count comes out as 16383, half of the 32766 the lsilogic adapter gets
    // from the same geometry.
    VmdkDescriptorGeometry(&g, VMDK_ADAPTER_IDE, &c, &h, &s);
    EXPECT_EQ(16383u, c);
    VmdkDescriptorGeometry(&g, VMDK_ADAPTER_LSILOGIC, &c, &h, &s);
    EXPECT_EQ(16383u * 2, c);
    // Zero heads and sectors fall back to 16 and 63, so cylinders are 2000000 / 1008 = 1984.
    DISK_GEOMETRY child = {2000000, 0, 0, 512};
    VmdkDescriptorGeometry(&child, VMDK_ADAPTER_LSILOGIC, &c, &h, &s);
    EXPECT_EQ(16u, h);
    EXPECT_EQ(63u, s);
    EXPECT_EQ(2000000u / 16 / 63, c);
}
