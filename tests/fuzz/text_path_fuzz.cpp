// The text walks and path operations on arbitrary bytes in any encoding: no crash, no read past
// a view, every loop ends, every piece handed out lies inside its input and every buffer stays
// within its capacity; a failed normalisation leaves its output as it was.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "disklib/base/formatter.h"
#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// The subtraction keeps the end check free of overflow. For a whole of length 10, a piece at
// offset 7 with length 4 fails because 7 > 10 - 4.
void RequireInside(const TEXT_VIEW* piece, const TEXT_VIEW* whole)
{
    Require(piece->data >= whole->data && piece->length <= whole->length &&
            (u32)(piece->data - whole->data) <= whole->length - piece->length);
}

void WalkLinesAndTokens(const TEXT_VIEW* text, TEXT_ENCODING enc)
{
    TEXT_VIEW rest = *text;
    TEXT_VIEW line;
    // rest is both the input and the output of each step, and the loop ends on the first step that
    // reports no more lines.
    for (bool more = true; more;) {
        u32 before = rest.length;
        more = TextViewNextLine(&rest, &line, &rest, enc);
        RequireInside(&line, text);
        RequireInside(&rest, text);
        // Each step that promises more must shrink rest, which bounds the loop by the input
        // length.
        Require(!more || rest.length < before);
        TEXT_VIEW tokens = line;
        TEXT_VIEW token;
        bool onlyBlanks = false;
        // Tokens are taken until none is left or only blanks remain, and each one must stay inside
        // the original text.
        while (TextViewNextToken(&tokens, &token, &tokens, &onlyBlanks, enc) && !onlyBlanks) {
            RequireInside(&token, text);
            RequireInside(&tokens, text);
        }
        TEXT_VIEW trimmed;
        TextViewTrim(&line, &trimmed, enc);
        RequireInside(&trimmed, &line);
        u32 small = 0;
        u64 large = 0;
        // Any line that parses as a u32 must also parse as a u64 with the same value.
        if (TextParseU32(&line, &small, enc))
            Require(TextParseU64(&line, &large, enc) && large == small);
    }
}

void SplitAndSearch(const TEXT_VIEW* a, const TEXT_VIEW* b, TEXT_ENCODING enc)
{
    TEXT_VIEW folder;
    TEXT_VIEW base;
    TEXT_VIEW extension;
    TextViewSplitFileName(a, &folder, &base, &extension, enc);
    RequireInside(&folder, a);
    RequireInside(&base, a);
    RequireInside(&extension, a);
    i32 found = TextViewFind(a, b, enc);
    Require(found < 0 || (u32)found <= a->length);
    // A nonempty match must fit entirely in what follows its offset.
    if (found >= 0 && b->length > 0)
        Require(b->length <= a->length - (u32)found);
    int order = TextViewCompare(a, b, 0xFFFFFFFFu, true, enc);
    Require(order >= -1 && order <= 1);
    Require(TextViewCompareWhole(a, a, enc) == 0);
    i32 last = TextViewFindLastAny(a, b, true, enc);
    Require(last < (i32)a->length);
    i32 stop = 0;
    // enc % TEXT_ENC_COUNT keeps the blank set's encoding in range even when enc is the bad id.
    Require(TextViewFindAnyUntil(a, b, TextBlanks(enc % TEXT_ENC_COUNT), enc, &stop) < (i32)a->length);
    Require(stop < (i32)a->length);
    // A true answer requires a nonempty a.
    Require(TextViewIndexInSet(a, b, true, NULL, enc) == false || a->length > 0);
}

void Paths(const TEXT_VIEW* a, const TEXT_VIEW* b, TEXT_ENCODING enc, u32 capacity)
{
    // capacity comes from one input byte, so it ranges from 0 to 255 and can be zero.
    std::vector<char> outStorage(capacity);
    std::vector<char> workStorage(capacity);
    TEXT_BUFFER out;
    TEXT_BUFFER work;
    TextBufferInit(&out, outStorage.data(), 0, capacity);
    TextBufferInit(&work, workStorage.data(), 0, capacity);
    PathIsValid(a, enc);
    PathIsAbsolute(a, enc);
    if (!PathNormalize(a, &out, enc))
        Require(out.length == 0);
    Require(out.length <= capacity);
    PathMakeRelative(a, b, &out, enc);
    Require(out.length <= capacity);
    // The resolved path is converted into a different encoding, wrapped into range.
    TEXT_ENCODING other = (enc + 1) % TEXT_ENC_COUNT;
    PathResolveConvert(a, enc, b, other, &work, &out, 2);
    // The work buffer must end empty whether or not resolving succeeded.
    Require(out.length <= capacity && work.length == 0);
}

bool IsAscii(const TEXT_VIEW* text)
{
    for (u32 i = 0; i < text->length; i++) {
        // A byte of 0x80 or above, or a NUL, disqualifies the text from the ASCII checks.
        if ((unsigned char)text->data[i] >= 0x80 || text->data[i] == 0)
            return false;
    }
    return true;
}

// text normalised into storage large enough for any result; false when normalising fails.
bool Normalized(const TEXT_VIEW* text, std::vector<char>* storage, TEXT_VIEW* out)
{
    // A capacity one byte past the input's length is enough, because the checks below require that
    // normalising never lengthens the path.
    storage->assign(text->length + 1, '#');
    TEXT_BUFFER buffer;
    TextBufferInit(&buffer, storage->data(), 0, (u32)storage->size());
    if (!PathNormalize(text, &buffer, TEXT_ENC_UTF8))
        return false;
    TextBufferView(&buffer, out);
    return true;
}

// On plain ASCII paths, where every character is one byte: normalising never lengthens a path,
// keeps it relative or absolute, leaves no repeated '/' and is its own fixed point; and the
// relative form of one normalised absolute path against another resolves back to it.
void NormalizedPaths(const TEXT_VIEW* a, const TEXT_VIEW* b)
{
    const TEXT_ENCODING enc = TEXT_ENC_UTF8;
    std::vector<char> aStorage;
    std::vector<char> bStorage;
    TEXT_VIEW aNormal;
    TEXT_VIEW bNormal;
    if (!Normalized(a, &aStorage, &aNormal))
        return;
    Require(aNormal.length <= a->length);
    Require(PathIsAbsolute(&aNormal, enc) == PathIsAbsolute(a, enc));
    TEXT_VIEW twoSlashes = {"//", 2};
    Require(TextViewFind(&aNormal, &twoSlashes, enc) < 0);
    std::vector<char> againStorage;
    TEXT_VIEW again;
    // Normalising an already normalised path must succeed and give the same text.
    Require(Normalized(&aNormal, &againStorage, &again));
    Require(TextViewCompareWhole(&again, &aNormal, enc) == 0);

    if (!Normalized(b, &bStorage, &bNormal) || !PathIsAbsolute(&aNormal, enc) ||
        !PathIsAbsolute(&bNormal, enc))
        return;
    // The room grows with both lengths. For example, lengths 5 and 3 give 3 * 8 + 8 = 32 bytes per
    // buffer.
    u32 room = 3 * (aNormal.length + bNormal.length) + 8;
    std::vector<char> relativeStorage(room);
    std::vector<char> workStorage(room);
    std::vector<char> resolvedStorage(room);
    TEXT_BUFFER relative;
    TEXT_BUFFER work;
    TEXT_BUFFER resolved;
    TextBufferInit(&relative, relativeStorage.data(), 0, room);
    TextBufferInit(&work, workStorage.data(), 0, room);
    TextBufferInit(&resolved, resolvedStorage.data(), 0, room);
    // The relative form must be built, must not be absolute, and resolving it against bNormal must
    // give aNormal exactly.
    Require(PathMakeRelative(&bNormal, &aNormal, &relative, enc));
    TEXT_VIEW relativeView;
    TextBufferView(&relative, &relativeView);
    Require(!PathIsAbsolute(&relativeView, enc));
    Require(PathResolve(&relativeView, &bNormal, &work, &resolved, enc));
    TEXT_VIEW resolvedView;
    TextBufferView(&resolved, &resolvedView);
    Require(TextViewCompareWhole(&resolvedView, &aNormal, enc) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    TEXT_ENCODING enc = data[0] % 8;  // 7: a bad id
    u32 capacity = data[1];
    // data[2] % (size - 2) ranges from 0 to size - 3. For example, with size 10 the first view
    // gets 0 to 7 bytes and the second gets the rest, which may be empty.
    u32 split = size - 2 > 0 ? data[2] % (size - 2) : 0;
    std::vector<char> first(data + 3, data + 3 + split);  // exact sizes: overruns are caught
    std::vector<char> second(data + 3 + split, data + size);
    TEXT_VIEW a = {first.data(), (u32)first.size()};
    TEXT_VIEW b = {second.data(), (u32)second.size()};

    WalkLinesAndTokens(&a, enc);
    SplitAndSearch(&a, &b, enc);
    Paths(&a, &b, enc, capacity);
    if (IsAscii(&a) && IsAscii(&b))
        NormalizedPaths(&a, &b);

    // The first view gets a terminator so it can serve as a format string, translated into
    // capacity + 1 bytes.
    std::vector<char> format(first);
    format.push_back('\0');
    std::vector<char> translated(capacity + 1);
    TextTranslateFormat(format.data(), translated.data(), capacity + 1);
    return 0;
}
