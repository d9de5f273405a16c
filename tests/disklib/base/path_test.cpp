// Paths in every encoding: normalising, relative forms, resolving across encodings, validity.
#include "disklib/base/path.h"

#include <gtest/gtest.h>

#include "disklib/base/text_buffer.h"
#include "tests/support/encoded_text.h"

// The fixture runs once for each encoding through INSTANTIATE_FOR_ALL_ENCODINGS, and each test
// gets new 4096-byte out and work buffers from the constructor.
class PathTest : public EncodingTest {
protected:
    // Both storages are filled with '#', so bytes past the content never look like zeros or path
    // characters.
    PathTest() : storage_(4096, '#'), work_(4096, '#')
    {
        TextBufferInit(&out, storage_.data(), 0, (u32)storage_.size());
        TextBufferInit(&work, work_.data(), 0, (u32)work_.size());
    }
    TEXT_BUFFER out;
    TEXT_BUFFER work;

private:
    TEXT_BYTES storage_;
    TEXT_BYTES work_;
};
INSTANTIATE_FOR_ALL_ENCODINGS(PathTest);

TEST_P(PathTest, NormalizeTakesOutDotsAndRepeatedSeparators)
{
    struct CASE {
        const char32_t* path;
        const char32_t* normalized;  // NULL: fails
    };
    // A "." is dropped, and ".." removes the folder before it; ".." above the root fails, but on a
    // relative path with no folder left it stays as a leading "..". For example, in "a/../../b"
    // the first ".." cancels "a", and the second has nothing to cancel, so the result is "../b".
    // Names like "..." and "..b" are ordinary folders, and a trailing separator is kept.
    const CASE cases[] = {
        {U"/a/b/../c", U"/a/c"},   {U"/a/./b/", U"/a/b/"},  {U"/a/b/..", U"/a"},
        {U"/a/b/.", U"/a/b"},      {U"/a//b", U"/a/b"},     {U"/", U"/"},
        {U"", U""},                {U"/..", NULL},          {U"a/../../b", U"../b"},
        {U"../..", U"../.."},      {U"./a", U"a"},          {U"a/./", U"a/"},
        {U"/a/../", U"/"},         {U"/a/b/../../..", NULL}, {U"/a//..", U"/"},
        {U"a/..", U""},            {U"/.", U"/"},           {U"x/y/../../../z/", U"../z/"},
        {U"/vm/child/../parent/p.vmdk", U"/vm/parent/p.vmdk"},
        {U"/a/.../b", U"/a/.../b"}, {U"/a/..b/c", U"/a/..b/c"},
        // Repeated separators are one: a relative path never gains a root, and ".." cancels
        // the folder before it, not the gap between two '/'.
        {U".//a", U"a"},           {U"x/..//y", U"y"},      {U"/a/b//../c", U"/a/c"},
        {U".//", U""},             {U"x/..//", U""},        {U"//", U"/"},
        {U"///a///b///", U"/a/b/"}, {U"a//", U"a/"},        {U"..//a", U"../a"},
        {U"/a//.", U"/a"},         {U"//..", NULL},         {U"a//..//..//b", U"../b"},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW path = V(c.path);
        // PathNormalize appends to out, so the length is reset before each case.
        out.length = 0;
        bool ok = PathNormalize(&path, &out, Enc());
        EXPECT_EQ(ok, c.normalized != NULL) << BytesOf(path);
        if (ok && c.normalized != NULL) {
            EXPECT_EQ(BytesOf(out), B(c.normalized)) << BytesOf(path);
        }
    }
}

TEST_P(PathTest, NormalizeAppendsAndLeavesTheBufferOnFailure)
{
    // The buffer already holds "x:", so the normalised path must land after it.
    TEXT_VIEW prefix = V(U"x:");
    ASSERT_TRUE(TextBufferAppend(&out, &prefix));
    TEXT_VIEW path = V(U"/a/../b");
    ASSERT_TRUE(PathNormalize(&path, &out, Enc()));
    EXPECT_EQ(BytesOf(out), B(U"x:/b"));
    TEXT_VIEW above = V(U"/a/../..");
    // On failure the buffer goes back to the length it had before the call, even though the '/'
    // root was already written.
    EXPECT_FALSE(PathNormalize(&above, &out, Enc()));
    EXPECT_EQ(BytesOf(out), B(U"x:/b")) << "the root is taken back too";

    // Output that does not fit: with room for "/ab/c" less one unit.
    TEXT_BYTES small(5 * Unit() - 1, '#');
    TEXT_BUFFER tight;
    TextBufferInit(&tight, small.data(), 0, (u32)small.size());
    TEXT_VIEW longer = V(U"/ab/./c");
    EXPECT_FALSE(PathNormalize(&longer, &tight, Enc()));
    EXPECT_EQ(tight.length, 0u);
    TEXT_BYTES exact(5 * Unit(), '#');
    TextBufferInit(&tight, exact.data(), 0, (u32)exact.size());
    EXPECT_TRUE(PathNormalize(&longer, &tight, Enc()));
    EXPECT_EQ(BytesOf(tight), B(U"/ab/c"));
}

TEST_P(PathTest, MakeRelativeClimbsFromTheBaseFolder)
{
    struct CASE {
        const char32_t* base;
        const char32_t* target;
        const char32_t* relative;
    };
    // The relative path starts from the folder of base, meaning its last part is dropped unless
    // base ends in '/'. For example, base "/x/y/z.vmdk" has folder "/x/y/", and target "/p/q.vmdk"
    // shares only the root, so two ".." climb out of y and x before "p/q.vmdk". The comparison is
    // case-sensitive, as "/Vm" against "/vm" shows.
    const CASE cases[] = {
        {U"/vm/child/child.vmdk", U"/vm/parent/parent.vmdk", U"../parent/parent.vmdk"},
        {U"/a/b/", U"/a/b/c.vmdk", U"c.vmdk"},
        {U"/x/y/z.vmdk", U"/p/q.vmdk", U"../../p/q.vmdk"},
        {U"/d/t/tree.xml", U"/d/t/", U""},
        {U"/d/t/tree.xml", U"/d/vms/x/", U"../vms/x/"},
        {U"/vm/a.vmdk", U"/vm/b.vmdk", U"b.vmdk"},
        {U"/vm/ab/c.vmdk", U"/vm/ac/c.vmdk", U"../ac/c.vmdk"},
        {U"/Vm/c.vmdk", U"/vm/c.vmdk", U"../vm/c.vmdk"},
        {U"/c.vmdk", U"/d/e/f.vmdk", U"d/e/f.vmdk"},
        // Repeated separators and "." folders name no folder of their own.
        {U"/D/x//c.vmdk", U"/D/x/g.vmdk", U"g.vmdk"},
        {U"/D/x/c.vmdk", U"//D//x//g.vmdk", U"g.vmdk"},
        {U"/a//b/c.vmdk", U"/a/p//q.vmdk", U"../p/q.vmdk"},
        {U"/a/./b/c.vmdk", U"/a/b/./g.vmdk", U"g.vmdk"},
        {U"/a/b/", U"/a/b//x//", U"x/"},
        {U"/a/b//", U"/a/c", U"../c"},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW base = V(c.base);
        TEXT_VIEW target = V(c.target);
        // Putting base into out first checks that PathMakeRelative replaces out's content instead
        // of appending to it.
        ASSERT_TRUE(TextBufferAppend(&out, &base)) << "replaced, not appended to";
        EXPECT_TRUE(PathMakeRelative(&base, &target, &out, Enc()));
        EXPECT_EQ(BytesOf(out), B(c.relative)) << BytesOf(base) << " " << BytesOf(target);
    }
    // The result "../../x" needs seven units, so three units of room make the call fail and leave
    // out empty.
    TEXT_BYTES small(3 * Unit(), '#');
    TEXT_BUFFER tight;
    TextBufferInit(&tight, small.data(), 0, (u32)small.size());
    TEXT_VIEW base = V(U"/a/b/c");
    TEXT_VIEW target = V(U"/x");
    EXPECT_FALSE(PathMakeRelative(&base, &target, &tight, Enc()));
    EXPECT_EQ(tight.length, 0u);
}

TEST_P(PathTest, ResolveJoinsRelativePathsToTheBaseFolder)
{
    struct CASE {
        const char32_t* path;
        const char32_t* base;
        const char32_t* resolved;  // NULL: fails
    };
    // A relative path is joined to the folder of base and normalised; an absolute path is only
    // normalised and base is ignored; a result that climbs above the root fails; a relative base
    // gives a relative result.
    const CASE cases[] = {
        {U"../parent/p.vmdk", U"/vm/child/c.vmdk", U"/vm/parent/p.vmdk"},
        {U"/abs/p.vmdk", U"/vm/child/c.vmdk", U"/abs/p.vmdk"},
        {U"../../../p.vmdk", U"/vm/c.vmdk", NULL},
        {U"disk-s001.vmdk", U"/vm/disk.vmdk", U"/vm/disk-s001.vmdk"},
        {U"./x/../y.vmdk", U"/vm/", U"/vm/y.vmdk"},
        {U"p.vmdk", U"c.vmdk", U"p.vmdk"},
        {U"/a/./b", U"ignored", U"/a/b"},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW path = V(c.path);
        TEXT_VIEW base = V(c.base);
        // Both buffers start with content; out is checked only on success, and work must always
        // end empty, so PathResolve uses work only for text in progress.
        out.length = 3;
        work.length = 5;
        bool ok = PathResolve(&path, &base, &work, &out, Enc());
        EXPECT_EQ(ok, c.resolved != NULL) << BytesOf(path);
        if (c.resolved != NULL) {
            EXPECT_EQ(BytesOf(out), B(c.resolved)) << BytesOf(path);
        }
        EXPECT_EQ(work.length, 0u);
    }
}

TEST(PathResolveConvert, ConvertsBetweenEncodings)
{
    struct CASE {
        std::u32string path;
        TEXT_ENCODING pathEnc;
        std::u32string base;
        TEXT_ENCODING baseEnc;
        TEXT_ENCODING outEnc;
        std::u32string resolved;
    };
    const std::u32string jp = U"\u65E5\u672C";        // in JIS X 0208
    const std::u32string emoji = U"\U0001F600";       // above the basic plane
    // Path, base and output each use a different encoding in the first three cases, and the
    // expected path is encoded in the output encoding only for the comparison.
    const CASE cases[] = {
        {U"../" + jp + U"/p.vmdk", TEXT_ENC_UTF8, U"/vm/c/c.vmdk", TEXT_ENC_UTF16LE, TEXT_ENC_UTF32LE,
         U"/vm/" + jp + U"/p.vmdk"},
        {U"p" + emoji + U".vmdk", TEXT_ENC_UTF16BE, U"/" + emoji + U"/c.vmdk", TEXT_ENC_UTF32BE,
         TEXT_ENC_UTF8, U"/" + emoji + U"/p" + emoji + U".vmdk"},
        {U"/abs/" + emoji, TEXT_ENC_UTF16LE, U"/x/c.vmdk", TEXT_ENC_UTF8, TEXT_ENC_UTF16BE,
         U"/abs/" + emoji},
        {U"/abs/./q", TEXT_ENC_UTF8, U"/x/c.vmdk", TEXT_ENC_UTF8, TEXT_ENC_UTF8, U"/abs/q"},
    };
    for (const CASE& c : cases) {
        TEXT_BYTES pathBytes = EncodeText(c.path, c.pathEnc);
        TEXT_BYTES baseBytes = EncodeText(c.base, c.baseEnc);
        TEXT_VIEW path = ViewOf(pathBytes);
        TEXT_VIEW base = ViewOf(baseBytes);
        TEXT_BYTES workStorage(4096);
        TEXT_BYTES outStorage(4096);
        TEXT_BUFFER work;
        TEXT_BUFFER out;
        TextBufferInit(&work, workStorage.data(), 0, 4096);
        TextBufferInit(&out, outStorage.data(), 0, 4096);
        EXPECT_TRUE(PathResolveConvert(&path, c.pathEnc, &base, c.baseEnc, &work, &out, c.outEnc));
        EXPECT_EQ(BytesOf(out), BytesOf(EncodeText(c.resolved, c.outEnc)))
            << EncodingName(c.pathEnc) << " -> " << EncodingName(c.outEnc);
        // Work holds only text in progress and must be empty after the call.
        EXPECT_EQ(work.length, 0u);
    }
}

TEST(PathResolveConvert, ShiftJisHintIntoUtf8)
{
    // A descriptor in Shift_JIS names its parent "../\x93\xfa/p.vmdk" (U+65E5).
    TEXT_BYTES hint = RawBytes("../\x93\xfa/p.vmdk");
    TEXT_BYTES childPath = RawBytes("/vm/c/c.vmdk");
    TEXT_VIEW path = ViewOf(hint);
    TEXT_VIEW base = ViewOf(childPath);
    char workStorage[64];
    char outStorage[64];
    TEXT_BUFFER work;
    TEXT_BUFFER out;
    TextBufferInit(&work, workStorage, 0, sizeof(workStorage));
    TextBufferInit(&out, outStorage, 0, sizeof(outStorage));
    ASSERT_TRUE(PathResolveConvert(&path, TEXT_ENC_SHIFT_JIS, &base, TEXT_ENC_UTF8, &work, &out,
                                   TEXT_ENC_UTF8));
    // The Shift_JIS folder name comes out in UTF-8, and the ASCII base bytes are the same in both
    // encodings.
    EXPECT_EQ(BytesOf(out), "/vm/\xE6\x97\xA5/p.vmdk");

    // A name that cannot be converted, or does not fit in work, fails.
    TEXT_BYTES bad = RawBytes("\x80.vmdk");
    path = ViewOf(bad);
    EXPECT_FALSE(PathResolveConvert(&path, TEXT_ENC_SHIFT_JIS, &base, TEXT_ENC_UTF8, &work, &out,
                                    TEXT_ENC_UTF8));
    TEXT_BYTES emoji = EncodeText(U"/\U0001F600", TEXT_ENC_UTF8);
    path = ViewOf(emoji);
    // The emoji cannot be written in Shift_JIS output, so the call fails.
    EXPECT_FALSE(PathResolveConvert(&path, TEXT_ENC_UTF8, &base, TEXT_ENC_UTF8, &work, &out,
                                    TEXT_ENC_SHIFT_JIS));
    // A 10-byte work buffer cannot hold the text in progress, so the call fails and work is still
    // left empty.
    TextBufferInit(&work, workStorage, 0, 10);
    path = ViewOf(hint);
    EXPECT_FALSE(PathResolveConvert(&path, TEXT_ENC_SHIFT_JIS, &base, TEXT_ENC_UTF8, &work, &out,
                                    TEXT_ENC_UTF8));
    EXPECT_EQ(work.length, 0u);
}

TEST_P(PathTest, AbsoluteAndValid)
{
    TEXT_VIEW absolute = V(U"/vm/disk.vmdk");
    TEXT_VIEW relative = V(U"vm/disk.vmdk");
    TEXT_VIEW empty = V(U"");
    EXPECT_TRUE(PathIsAbsolute(&absolute, Enc()));
    EXPECT_FALSE(PathIsAbsolute(&relative, Enc()));
    EXPECT_FALSE(PathIsAbsolute(&empty, Enc()));
    // PathSameRoot takes no encoding, and here it pairs an absolute path with a relative one.
    EXPECT_TRUE(PathSameRoot(&absolute, &relative));

    struct CASE {
        const char32_t* path;
        bool valid;
    };
    // An empty folder between two separators is invalid, and so are the characters : ? , ; * " < >
    // |; a space and a backslash are allowed, as are the empty path and "/".
    const CASE cases[] = {
        {U"/vm/disk.vmdk", true}, {U"", true},          {U"/vm/my disk.vmdk", true},
        {U"/vm//disk.vmdk", false}, {U"/vm/a:b", false}, {U"/vm/a?b", false},
        {U"a,b", false},          {U"a;b", false},      {U"a*b", false},
        {U"a\"b", false},         {U"a<b", false},      {U"a>b", false},
        {U"a|b", false},          {U"//", false},       {U"/", true},
        {U"a\\b", true},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW path = V(c.path);
        EXPECT_EQ(PathIsValid(&path, Enc()), c.valid) << BytesOf(path);
    }
}

TEST(PathIsValid, JapaneseTrailBytesAreNotForbiddenCharacters)
{
    // 0x83 0x7C holds the byte of '|' as its trail byte; it is one character (U+30FC).
    TEXT_BYTES sjis = RawBytes("/vm/\x83\x7C.vmdk");
    TEXT_VIEW path = ViewOf(sjis);
    // Under Shift_JIS the two bytes are read as one character, so the '|' byte inside it is not
    // checked by itself.
    EXPECT_TRUE(PathIsValid(&path, TEXT_ENC_SHIFT_JIS));
    EXPECT_FALSE(PathIsValid(&path, TEXT_ENC_UTF8)) << "invalid UTF-8 bytes, but '|' is there";
}

TEST(PathNormalize, CharactersAboveTheBasicPlaneInEveryUnicodeEncoding)
{
    const std::u32string emoji = U"\U0001F600";
    const std::u32string jp = U"\u65E5\u672C";
    for (TEXT_ENCODING enc : {TEXT_ENC_UTF8, TEXT_ENC_UTF16LE, TEXT_ENC_UTF16BE, TEXT_ENC_UTF32LE,
                              TEXT_ENC_UTF32BE}) {
        // Characters above the basic plane take surrogate pairs in UTF-16 and four bytes in UTF-8,
        // so ".." must remove the whole emoji folder and not just a unit of it.
        TEXT_BYTES path = EncodeText(U"/" + jp + U"/" + emoji + U"/../" + emoji + U"." + jp, enc);
        TEXT_BYTES storage(256);
        TEXT_BUFFER out;
        TextBufferInit(&out, storage.data(), 0, 256);
        TEXT_VIEW view = ViewOf(path);
        ASSERT_TRUE(PathNormalize(&view, &out, enc)) << EncodingName(enc);
        EXPECT_EQ(BytesOf(out), BytesOf(EncodeText(U"/" + jp + U"/" + emoji + U"." + jp, enc)));

        TEXT_BYTES base = EncodeText(U"/" + jp + U"/" + emoji + U"/c.vmdk", enc);
        TEXT_BYTES target = EncodeText(U"/" + jp + U"/p" + emoji + U"/p.vmdk", enc);
        TEXT_VIEW baseView = ViewOf(base);
        TEXT_VIEW targetView = ViewOf(target);
        // Base and target share only the first folder, because the emoji folder and "p" plus the
        // emoji differ from their first character, so one ".." leads out of the base folder; out
        // is reused, since PathMakeRelative replaces its content.
        ASSERT_TRUE(PathMakeRelative(&baseView, &targetView, &out, enc));
        EXPECT_EQ(BytesOf(out), BytesOf(EncodeText(U"../p" + emoji + U"/p.vmdk", enc)))
            << EncodingName(enc);
    }
}
