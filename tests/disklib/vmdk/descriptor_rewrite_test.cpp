// The descriptor rewriter: lines kept or replaced where they stand, keys inserted and appended,
// extent lines re-emitted, and every text it writes reading back with the values it was given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/vmdk/descriptor_change.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// Frees through MemFree; ChangePtr and DescriptorPtr both use it, for changes from
// VmdkChangeParamAlloc and for descriptors from MemAlloc in ParseOrFail.
struct Deleter {
    void operator()(void* p) const { MemFree(p); }
};
using ChangePtr = std::unique_ptr<VMWARE_VMDK_CHANGE_PARAM, Deleter>;
using DescriptorPtr = std::unique_ptr<VMDK_DESCRIPTOR, Deleter>;

// The view borrows the string's bytes without copying, so the string must outlive every use of the
// view and stay unchanged while the rewriter or parser reads it.
TEXT_VIEW View(const std::string& s)
{
    return TEXT_VIEW{s.data(), (u32)s.size()};
}

// A view with null data is read as empty, so a cleared view compares equal to "" in the
// assertions.
std::string Str(const TEXT_VIEW& v)
{
    return std::string(v.data == NULL ? "" : v.data, v.length);
}

// Wraps the new change so each test frees it on leaving scope, even after a failed assertion.
ChangePtr NewChange()
{
    return ChangePtr(VmdkChangeParamAlloc());
}

// Marks a text key as set; with remove the key's line is deleted instead of written. The view
// points at the caller's string without copying it, and strlen stops at the first NUL, which is
// why the NUL case further down builds its view by hand.
void SetText(VMDK_CHANGE_TEXT* key, const char* value, bool remove = false)
{
    key->set = 1;
    key->remove = remove ? 1 : 0;
    key->value = TEXT_VIEW{value, (u32)strlen(value)};
}

// Rewrites with the given encodings; "" when the rewriter refuses.
std::string Rewrite(const std::string& source, const VMWARE_VMDK_CHANGE_PARAM* change,
                    TEXT_ENCODING sourceEnc = 2, TEXT_ENCODING outEnc = 2, u32 capacity = 65536)
{
    // The output starts empty with the whole vector as its room; the rewriter writes into it in
    // place.
    std::vector<char> storage(capacity);
    TEXT_BUFFER out = {storage.data(), 0, capacity};
    TEXT_VIEW in = View(source);
    if (!VmdkRewriteDescriptor(&in, sourceEnc, &out, outEnc, change, 2, 2)) {
        return "";
    }
    // The rewriter keeps one byte for a terminating zero, so a successful result is always shorter
    // than the buffer. With a buffer of exactly the text's length the rewrite is refused, and with
    // one byte more it succeeds.
    EXPECT_LT(out.length, capacity);
    EXPECT_EQ(0, storage[out.length]);   // terminated
    return std::string(out.data, out.length);
}

// MemAlloc's block is put into its starting state by VmdkDescriptorReset before the parse. A
// failed parse is recorded with the text, but the descriptor is still returned so the test can go
// on checking fields.
DescriptorPtr ParseOrFail(const std::string& text)
{
    DescriptorPtr d((VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR)));
    VmdkDescriptorReset(d.get());
    TEXT_VIEW v = View(text);
    EXPECT_EQ(DISK_OK, VmdkParseDescriptorResult(d.get(), &v)) << text;
    return d;
}

// CRLF line ends, two extent lines (the second with offset 5 and a trailing comment), a line the
// parser does not know, and ddb keys with mixed spacing and one unquoted value, so each kind of
// line is tested for how it is copied.
const std::string kBase =
    "# Disk DescriptorFile\r\n"
    "version=1\r\n"
    "CID=a1b2c3d4\r\n"
    "parentCID=ffffffff\r\n"
    "createType=\"twoGbMaxExtentFlat\"\r\n"
    "\r\n"
    "# Extent description\r\n"
    "RW 100 FLAT \"p-f001.vmdk\" 0\r\n"
    "RW 28 FLAT \"p-f002.vmdk\" 5 # moved\r\n"
    "\r\n"
    "unknown line of text\r\n"
    "ddb.virtualHWVersion = \"4\"\r\n"
    "ddb.geometry.cylinders = \"1\"\r\n"
    "ddb.geometry.heads = \"16\"\r\n"
    "ddb.geometry.sectors = \"63\"\r\n"
    "ddb.adapterType=ide\r\n"
    "ddb.toolsVersion = \"0\"\r\n";

// Gives the form the rewriter is expected to produce: a CR followed by LF is dropped, and a lone
// CR becomes LF. For example "a\r\nb\rc" becomes "a\nb\nc".
std::string WithLf(std::string text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                continue;
            }
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TEST(VmdkDescriptorRewrite, EmptyChangeCopiesWithLf)
{
    // A change with nothing set must copy the text unchanged apart from its line ends. The extent
    // count of 2 matches kBase's two extent lines, so both are kept.
    ChangePtr change = NewChange();
    change->extentCount = 2;
    EXPECT_EQ(WithLf(kBase), Rewrite(kBase, change.get()));
    // Bare CR line ends become LF as well.
    std::string crOnly = "version=1\rCID=1\r";
    // crOnly has no extent lines, so a count of 0 drops nothing.
    change->extentCount = 0;
    EXPECT_EQ("version=1\nCID=1\n", Rewrite(crOnly, change.get()));
}

TEST(VmdkDescriptorRewrite, ExtentCountLimitsTheExtentLines)
{
    ChangePtr change = NewChange();
    // The count, not the source, decides how many extent lines come out. With 0 both lines go.
    // With 1 only the first stays, written as it was.
    change->extentCount = 0;
    std::string none = Rewrite(kBase, change.get());
    EXPECT_EQ(std::string::npos, none.find("FLAT"));
    change->extentCount = 1;
    std::string one = Rewrite(kBase, change.get());
    EXPECT_NE(std::string::npos, one.find("RW 100 FLAT \"p-f001.vmdk\" 0\n"));
    EXPECT_EQ(std::string::npos, one.find("p-f002"));
}

TEST(VmdkDescriptorRewrite, ReplacedLinesKeepTheirSpacingAndComments)
{
    // Values are unquoted, quoted with tabs around the equals sign, or followed by comments, so
    // the test checks that a replaced value takes the old value's place and leaves the spacing and
    // comment around it alone.
    std::string source = "version=1\nCID = 1   # first\n  ddb.uuid  =\t\"old\"  # keep\n"
                         "createType=monolithicSparse\nddb.adapterType = \"ide\"\n";
    ChangePtr change = NewChange();
    SetText(&change->cid, "fffffffe");
    SetText(&change->uuid, "60 00 C2 9d");
    SetText(&change->createType, "monolithicSparse");
    // adapterType carries an index rather than text; the rewriter writes the index's name, here
    // "lsilogic", quoted like the value it replaces.
    change->adapterType.set = 1;
    change->adapterType.value = VMDK_ADAPTER_LSILOGIC;
    change->version.set = 1;
    change->version.value = 1;
    // createType gains quotes it did not have, CID stays unquoted, and version set to its current
    // value leaves its line as it was.
    EXPECT_EQ("version=1\nCID = fffffffe   # first\n  ddb.uuid  =\t\"60 00 C2 9d\"  # keep\n"
              "createType=\"monolithicSparse\"\nddb.adapterType = \"lsilogic\"\n",
              Rewrite(source, change.get()));
}

TEST(VmdkDescriptorRewrite, InsertsAndRemovesKeys)
{
    ChangePtr change = NewChange();
    change->extentCount = 2;
    // kBase has no hint line, so the hint is inserted right after createType and before the blank
    // line, not appended at the end.
    SetText(&change->parentFileNameHint, "../base/p.vmdk");
    std::string withHint = Rewrite(kBase, change.get());
    EXPECT_NE(std::string::npos,
              withHint.find("createType=\"twoGbMaxExtentFlat\"\n"
                            "parentFileNameHint=\"../base/p.vmdk\"\n\n# Extent"));
    SetText(&change->parentFileNameHint, "", true);
    // Removing the hint from the rewritten text gives back kBase's LF form exactly, so inserting
    // and then removing changes nothing else.
    EXPECT_EQ(WithLf(kBase), Rewrite(withHint, change.get()));

    // ddb.uuid goes right after ddb.virtualHWVersion; the encoding line after version.
    change->parentFileNameHint.set = 0;
    SetText(&change->uuid, "60 00");
    change->encoding.set = 1;
    change->encoding.value = VMDK_ENCODING_UTF8;
    std::string inserted = Rewrite(kBase, change.get());
    EXPECT_NE(std::string::npos, inserted.find("version=1\nencoding=\"UTF-8\"\nCID="));
    EXPECT_NE(std::string::npos,
              inserted.find("ddb.virtualHWVersion = \"4\"\nddb.uuid = \"60 00\"\nddb.geometry"));

    // An empty quoted value (a cleared view) is written as "".
    ChangePtr empty = NewChange();
    empty->extentCount = 2;
    empty->uuid.set = 1;
    std::string withEmpty = Rewrite(kBase, empty.get());
    EXPECT_NE(std::string::npos, withEmpty.find("ddb.uuid = \"\"\n"));
    EXPECT_EQ(0, ParseOrFail(withEmpty)->uuidAbsent);

    // Deleting keys removes their lines.
    ChangePtr del = NewChange();
    del->extentCount = 2;
    // Deleting a line needs both flags; remove alone on a key that is not set is not enough here.
    del->cylinders.set = del->cylinders.remove = 1;
    del->adapterType.set = del->adapterType.remove = 1;
    std::string removed = Rewrite(kBase, del.get());
    EXPECT_EQ(std::string::npos, removed.find("cylinders"));
    EXPECT_EQ(std::string::npos, removed.find("adapterType"));
}

TEST(VmdkDescriptorRewrite, AppendsMissingKeysInOrder)
{
    // The source holds only version and a comment, so every set key is missing and gets appended
    // in a fixed order: CID, parentCID, createType, the ddb keys, then the extent lines.
    std::string source = "version=1\n# nothing else\n";
    ChangePtr change = NewChange();
    SetText(&change->cid, "00000001");
    SetText(&change->parentCid, "ffffffff");
    SetText(&change->createType, "twoGbMaxExtentSparse");
    change->hwVersion.set = 1;
    // hwVersion takes an index: index 8 is written as "11" and parses back as hwVersionIndex 8.
    change->hwVersion.value = 8;
    change->heads.set = 1;
    change->heads.value = 255;
    change->adapterType.set = 1;
    change->adapterType.value = 7;   // appended lines name any other index lsilogic
    change->extentCount = 2;
    std::string name1 = "a-s001.vmdk";
    std::string name2 = "a-s002.vmdk";
    TEXT_VIEW n1 = View(name1), n2 = View(name2);
    // Slot 0 is set without make-sparse and slot 1 with it, yet both appended lines read SPARSE
    // with no offset. An appended extent line has no source line to take its type or offset from.
    ASSERT_TRUE(VmdkChangeSetExtent(change.get(), 0, 64, &n1, false));
    ASSERT_TRUE(VmdkChangeSetExtent(change.get(), 1, 32, &n2, true));
    // dropDdb removes ddb lines found in the source; ddb keys the change sets and the source lacks
    // are still appended.
    change->dropDdb = 1;
    std::string out = Rewrite(source, change.get());
    EXPECT_EQ("version=1\n# nothing else\nCID=00000001\nparentCID=ffffffff\n"
              "createType=\"twoGbMaxExtentSparse\"\nddb.virtualHWVersion = \"11\"\n"
              "ddb.geometry.heads = \"255\"\nddb.adapterType = \"lsilogic\"\n"
              "RW 64 SPARSE \"a-s001.vmdk\"\nRW 32 SPARSE \"a-s002.vmdk\"\n",
              out);
    DescriptorPtr d = ParseOrFail(out);
    EXPECT_EQ(2u, d->extentCount);
    EXPECT_EQ(8, d->hwVersionIndex);
}

TEST(VmdkDescriptorRewrite, DropDdbRemovesOnlyDdbLines)
{
    ChangePtr change = NewChange();
    change->extentCount = 2;
    change->dropDdb = 1;
    change->heads.set = 1;   // present in the text, so dropped with the others, not appended
    change->heads.value = 4;
    std::string out = Rewrite(kBase, change.get());
    EXPECT_EQ(std::string::npos, out.find("ddb."));
    // Only lines starting with "ddb." go; the unknown line, like every other non-ddb line, is
    // copied.
    EXPECT_NE(std::string::npos, out.find("unknown line of text\n"));
}

// A child of a split flat disk: its extent lines become sparse lines without offsets (a sparse
// extent starts at its file's beginning), and the text reads back as that child.
TEST(VmdkDescriptorRewrite, ChildOfFlatDiskParses)
{
    // Turns kBase's flat parent descriptor into the descriptor of a child that points at it by CID
    // and file name.
    ChangePtr change = NewChange();
    SetText(&change->cid, "0badcafe");
    SetText(&change->parentCid, "a1b2c3d4");
    SetText(&change->createType, "twoGbMaxExtentSparse");
    SetText(&change->parentFileNameHint, "p.vmdk");
    change->dropDdb = 1;
    change->extentCount = 2;
    std::string names[2] = {"c-s001.vmdk", "c-s002.vmdk"};
    for (u32 i = 0; i < 2; ++i) {
        TEXT_VIEW n = View(names[i]);
        ASSERT_TRUE(VmdkChangeSetExtent(change.get(), i, i == 0 ? 100 : 28, &n, true));
    }
    std::string out = Rewrite(kBase, change.get());
    EXPECT_NE(std::string::npos, out.find("RW 100 SPARSE \"c-s001.vmdk\"\n"));
    // The second line keeps its "# moved" comment while its type, name and offset are replaced.
    EXPECT_NE(std::string::npos, out.find("RW 28 SPARSE \"c-s002.vmdk\" # moved\n"));
    DescriptorPtr d = ParseOrFail(out);
    EXPECT_EQ(1u, d->hasParent);
    // Two extents make the disk split, and sparse extents make it not flat.
    EXPECT_EQ(1u, d->split);
    EXPECT_EQ(0u, d->flat);
    EXPECT_EQ("p.vmdk", Str(d->parentFileNameHint));
    EXPECT_EQ("a1b2c3d4", Str(d->parentCid));
    EXPECT_EQ(0u, d->extents[1].offset);

    // Without make-sparse the words and the offset stay.
    change->extents[1].makeSparse = 0;
    out = Rewrite(kBase, change.get());
    EXPECT_NE(std::string::npos, out.find("RW 28 FLAT \"c-s002.vmdk\" 5 # moved\n"));
}

TEST(VmdkDescriptorRewrite, ExtraSlotsFollowTheLastExtentLine)
{
    ChangePtr change = NewChange();
    // Slots 2 and 3 have no source lines; their lines come right after the last extent line,
    // before the blank line that followed it.
    change->extentCount = 4;
    std::string n = "x.vmdk";
    TEXT_VIEW v = View(n);
    ASSERT_TRUE(VmdkChangeSetExtent(change.get(), 2, 7, &v, false));
    ASSERT_TRUE(VmdkChangeSetExtent(change.get(), 3, 9, &v, false));
    std::string out = Rewrite(kBase, change.get());
    EXPECT_NE(std::string::npos, out.find("# moved\nRW 7 SPARSE \"x.vmdk\"\nRW 9 SPARSE \"x.vmdk\"\n\n"));
}

// The encoding line always names the encoding the text is written in.
TEST(VmdkDescriptorRewrite, EncodingLineFollowsTheOutput)
{
    ChangePtr change = NewChange();
    change->extentCount = 2;
    // The change leaves the encoding key unset, yet a Shift_JIS output gets an encoding line
    // inserted after version.
    std::string sjis = Rewrite(kBase, change.get(), 2, TEXT_ENC_SHIFT_JIS);
    EXPECT_NE(std::string::npos, sjis.find("version=1\nencoding=\"Shift_JIS\"\nCID="));
    DescriptorPtr d = ParseOrFail(sjis);
    EXPECT_EQ((u32)TEXT_ENC_SHIFT_JIS, d->textEncoding);

    // A Shift_JIS text written out as UTF-8 says so, its name converted.
    std::string named = sjis;
    // The six ASCII bytes of the first extent name become a two-byte Shift_JIS character, whose
    // three-byte UTF-8 form the UTF-8 output must contain.
    named.replace(named.find("p-f001"), 6, "\x82\xa0");
    std::string utf8 = Rewrite(named, change.get(), TEXT_ENC_SHIFT_JIS, TEXT_ENC_UTF8);
    EXPECT_NE(std::string::npos, utf8.find("encoding=\"UTF-8\"\n"));
    EXPECT_NE(std::string::npos, utf8.find("\"\xe3\x81\x82.vmdk\""));
    d = ParseOrFail(utf8);
    EXPECT_EQ((u32)TEXT_ENC_UTF8, d->textEncoding);

    // A change asking for Shift_JIS on UTF-8 output is overruled; deleting the line is kept.
    change->encoding.set = 1;
    change->encoding.value = VMDK_ENCODING_SHIFT_JIS;
    EXPECT_NE(std::string::npos, Rewrite(sjis, change.get(), TEXT_ENC_SHIFT_JIS, TEXT_ENC_UTF8)
                                     .find("encoding=\"UTF-8\""));
    change->encoding.remove = 1;
    EXPECT_EQ(std::string::npos, Rewrite(sjis, change.get(), TEXT_ENC_SHIFT_JIS, TEXT_ENC_UTF8)
                                     .find("encoding="));
    // Other output encodings cannot be read back as descriptors.
    change->encoding.set = 0;
    // The source encoding given here is the default one; only the UTF-16LE output makes the
    // rewrite fail.
    EXPECT_EQ("", Rewrite(kBase, change.get(), 2, TEXT_ENC_UTF16LE));
}

// Values that would not read back as themselves are refused, and so is a full buffer.
TEST(VmdkDescriptorRewrite, RefusesWhatCannotBeReadBack)
{
    // Each case changes one value of an otherwise valid change over kBase, and each must make the
    // rewrite refuse, so Rewrite returns "".
    const struct {
        const char* what;
        void (*apply)(VMWARE_VMDK_CHANGE_PARAM*);
    } cases[] = {
        {"CID with a blank", [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->cid, "a b"); }},
        {"CID with #", [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->cid, "a#b"); }},
        {"empty parentCID", [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->parentCid, ""); }},
        {"hint with a quote",
         [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->parentFileNameHint, "a\"b"); }},
        {"hint with blanks at its end",
         [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->parentFileNameHint, "p.vmdk "); }},
        {"blank hint", [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->parentFileNameHint, "  "); }},
        {"uuid with a line break", [](VMWARE_VMDK_CHANGE_PARAM* c) { SetText(&c->uuid, "a\nb"); }},
        {"createType with NUL",
         [](VMWARE_VMDK_CHANGE_PARAM* c) {
             // Built by hand with a length of 4 so the NUL lies inside the value; SetText's strlen
             // would end the value before it.
             c->createType.set = 1;
             c->createType.value = TEXT_VIEW{"ab\0c", 4};
         }},
        {"extent name with a quote",
         [](VMWARE_VMDK_CHANGE_PARAM* c) {
             TEXT_VIEW n = {"a\"b", 3};
             VmdkChangeSetExtent(c, 0, 1, &n, false);
         }},
        {"adapter index replacing a line",
         [](VMWARE_VMDK_CHANGE_PARAM* c) {
             // kBase already has an adapterType line. Index 3 is refused when it replaces that
             // line, whereas the appended case above writes other indexes as lsilogic.
             c->adapterType.set = 1;
             c->adapterType.value = 3;
         }},
        {"extent count above the slots", [](VMWARE_VMDK_CHANGE_PARAM* c) { c->extentCount = 1001; }},
    };
    for (const auto& c : cases) {
        ChangePtr change = NewChange();
        change->extentCount = 2;
        c.apply(change.get());
        EXPECT_EQ("", Rewrite(kBase, change.get())) << c.what;
    }
    ChangePtr change = NewChange();
    change->extentCount = 2;
    std::string whole = Rewrite(kBase, change.get());
    // The whole output plus one byte for the terminating zero fits. Without that byte the rewrite
    // is refused rather than cut short.
    EXPECT_EQ(whole, Rewrite(kBase, change.get(), 2, 2, (u32)whole.size() + 1));
    EXPECT_EQ("", Rewrite(kBase, change.get(), 2, 2, (u32)whole.size()));

    // A 4097-byte extent name is refused by VmdkChangeSetExtent itself, before any rewrite.
    std::string longName(4097, 'a');
    TEXT_VIEW n = View(longName);
    EXPECT_FALSE(VmdkChangeSetExtent(change.get(), 0, 1, &n, false));
    EXPECT_FALSE(VmdkChangeSetExtent(change.get(), 1000, 1, &n, false));
}

TEST(VmdkDescriptorRewrite, ChangeParamClearKeepsThePath)
{
    ChangePtr change = NewChange();
    EXPECT_EQ(NULL, change->descriptorPath);
    // The param holds only the pointer to this literal; after Clear it still points at the same
    // text.
    change->descriptorPath = "/vm/disk.vmdk";
    change->cid.set = 1;
    change->extentCount = 9;
    // Clear resets the keys and the extent count but keeps descriptorPath.
    VmdkChangeParamClear(change.get());
    EXPECT_STREQ("/vm/disk.vmdk", change->descriptorPath);
    EXPECT_EQ(0, change->cid.set);
    EXPECT_EQ(0u, change->extentCount);
}

TEST(VmdkDescriptorRewrite, AppendLineConvertsAndRestoresOnFailure)
{
    // Each append writes the converted character (2 bytes) plus LF, so 3 bytes. Two appends fill 6
    // of the 8 bytes, and a third would need 9.
    char storage[8];
    TEXT_BUFFER out = {storage, 0, sizeof(storage)};
    std::string line = "\xe3\x81\x82";   // U+3042
    TEXT_VIEW v = View(line);
    ASSERT_TRUE(TextBufferAppendLine(&out, TEXT_ENC_SHIFT_JIS, &v, TEXT_ENC_UTF8));
    EXPECT_EQ(std::string("\x82\xa0\n"), std::string(out.data, out.length));
    ASSERT_TRUE(TextBufferAppendLine(&out, TEXT_ENC_SHIFT_JIS, &v, TEXT_ENC_UTF8));
    EXPECT_FALSE(TextBufferAppendLine(&out, TEXT_ENC_SHIFT_JIS, &v, TEXT_ENC_UTF8));
    // A failed append leaves the length where the last successful one put it, with no partial
    // line.
    EXPECT_EQ(6u, out.length);
    // This 4-byte UTF-8 character has no Shift_JIS form, so the conversion fails and the length
    // stays 0.
    std::string emoji = "\xf0\x9f\x98\x80";
    v = View(emoji);
    out.length = 0;
    EXPECT_FALSE(TextBufferAppendLine(&out, TEXT_ENC_SHIFT_JIS, &v, TEXT_ENC_UTF8));
    EXPECT_EQ(0u, out.length);
}

// qemu-img opens a qemu-made flat disk whose descriptor was rewritten here, in either encoding,
// with a new CID, and reads the same data through it.
TEST(VmdkDescriptorRewrite, QemuReadsRewrittenDescriptor)
{
    TempDir dir;
    WritePatternRaw(dir.File("raw"), 4096, 11);
    std::string disk = dir.File("disk.vmdk");
    QemuConvertRawToVmdk(dir.File("raw"), disk, "twoGbMaxExtentFlat");
    std::string source = ReadFileText(disk);
    DescriptorPtr parsed = ParseOrFail(source);
    ChangePtr change = NewChange();
    // The count comes from qemu's own descriptor, so every extent line qemu wrote is kept.
    change->extentCount = parsed->extentCount;
    SetText(&change->cid, "0badcafe");
    SetText(&change->uuid, "60 00 c2 11");
    // Both passes rewrite the same UTF-8 source and overwrite the disk's descriptor, so qemu-img
    // must accept each encoding on its own.
    for (TEXT_ENCODING enc : {TEXT_ENC_UTF8, TEXT_ENC_SHIFT_JIS}) {
        std::string text = Rewrite(source, change.get(), TEXT_ENC_UTF8, enc);
        ASSERT_FALSE(text.empty());
        WriteFileText(disk, text);
        std::string out;
        ASSERT_EQ(0, RunCommand("qemu-img info " + ShellQuote(disk), &out)) << out;
        EXPECT_NE(std::string::npos, out.find("cid: 195939070")) << out;   // 0x0badcafe
        EXPECT_TRUE(QemuCompareWithRaw(disk, dir.File("raw"), &out)) << out;
    }
}
