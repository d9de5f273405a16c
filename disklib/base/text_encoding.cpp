// What a character is in each encoding: length by the first unit, validity, comparison,
// digit and letter tests, and the search for one character. The encoding selects an
// entry of the per-family tables below; a bad id gets the "no character" answer.
#include "disklib/base/text_encoding.h"

#include "disklib/base/byte_order.h"

namespace {

bool ValidEncoding(TEXT_ENCODING encoding)
{
    // Ids are unsigned, so one upper-bound check covers every bad id before it indexes a table.
    return encoding < TEXT_ENC_COUNT;
}

u8 ByteAt(const char* p, u32 index)
{
    // Read as u8 so the range tests against 0x80 and above hold whether char is signed or not.
    return (u8)p[index];
}

u16 Unit16(const char* p, bool littleEndian)
{
    return littleEndian ? LoadLe16(p) : LoadBe16(p);
}

u32 Unit32(const char* p, bool littleEndian)
{
    return littleEndian ? LoadLe32(p) : LoadBe32(p);
}

bool IsHighSurrogate(u32 unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(u32 unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool InRange(u8 byte, u8 low, u8 high)
{
    return byte >= low && byte <= high;
}

// ---- Character length by the first byte or unit ----

u32 SjisCharLength(const char* p)
{
    u8 b = ByteAt(p, 0);
    // Bytes below 0x80 and 0xA1-0xDF stand alone; the two lead ranges start two-byte characters;
    // every other byte answers 0.
    if (b < 0x80 || InRange(b, 0xA1, 0xDF))
        return 1;
    if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC))
        return 2;
    return 0;
}

u32 EucJpCharLength(const char* p)
{
    u8 b = ByteAt(p, 0);
    if (b < 0x80)
        return 1;
    // 0x8E and 0xA1-0xFE lead two-byte characters, 0x8F a three-byte one.
    if (b == 0x8E || InRange(b, 0xA1, 0xFE))
        return 2;
    if (b == 0x8F)
        return 3;
    return 0;
}

u32 Utf8CharLength(const char* p)
{
    u8 b = ByteAt(p, 0);
    if (b < 0x80)
        return 1;
    // Leads 0x80-0xC1 and 0xF5-0xFF fall through to 0, so continuation bytes and the leads of
    // overlong two-byte forms never start a character.
    if (InRange(b, 0xC2, 0xDF))
        return 2;
    if (InRange(b, 0xE0, 0xEF))
        return 3;
    if (InRange(b, 0xF0, 0xF4))
        return 4;
    return 0;
}

u32 Utf16CharLength(const char* p, bool littleEndian)
{
    // Only the first unit is read: a high surrogate claims 4 bytes without checking the next unit,
    // any other unit 2.
    return IsHighSurrogate(Unit16(p, littleEndian)) ? 4 : 2;
}

u32 Utf16LeCharLength(const char* p) { return Utf16CharLength(p, true); }
u32 Utf16BeCharLength(const char* p) { return Utf16CharLength(p, false); }
u32 Utf32CharLength(const char*) { return 4; }
// Returned for a bad id so callers can always call the looked-up function.
u32 NoCharLength(const char*) { return 0; }

// Indexed by encoding id, so the entry order has to follow the enum; both UTF-32 orders share the
// fixed length.
const TEXT_CHAR_LENGTH_FUNC kCharLength[TEXT_ENC_COUNT] = {
    SjisCharLength, EucJpCharLength, Utf8CharLength, Utf16LeCharLength,
    Utf16BeCharLength, Utf32CharLength, Utf32CharLength,
};

// ---- Validity within the available bytes ----

typedef bool (*VALIDATE_FUNC)(const char* p, u32 available, u32* length);

// Always true, so each validator can set the length and succeed in one return.
bool SetLength(u32* length, u32 value)
{
    *length = value;
    return true;
}

bool ValidateSjis(const char* p, u32 available, u32* length)
{
    if (available < 1)
        return false;
    u8 lead = ByteAt(p, 0);
    if (lead < 0x80 || InRange(lead, 0xA1, 0xDF))
        return SetLength(length, 1);
    if (!InRange(lead, 0x81, 0x9F) && !InRange(lead, 0xE0, 0xFC))
        return false;
    if (available < 2)
        return false;
    u8 trail = ByteAt(p, 1);
    // Trail bytes 0x40-0x7E and 0x80-0xFC are accepted; 0x7F and the rest fail.
    if (!InRange(trail, 0x40, 0x7E) && !InRange(trail, 0x80, 0xFC))
        return false;
    return SetLength(length, 2);
}

bool ValidateEucJp(const char* p, u32 available, u32* length)
{
    if (available < 1)
        return false;
    u8 lead = ByteAt(p, 0);
    if (lead < 0x80)
        return SetLength(length, 1);
    if (InRange(lead, 0xA1, 0xFE)) {
        // available is checked before the second byte is read, so a character cut off at the end
        // fails instead of reading past it.
        if (available < 2 || !InRange(ByteAt(p, 1), 0xA1, 0xFE))
            return false;
        return SetLength(length, 2);
    }
    if (lead == 0x8E) {
        if (available < 2 || !InRange(ByteAt(p, 1), 0xA1, 0xDF))
            return false;
        return SetLength(length, 2);
    }
    if (lead == 0x8F) {
        if (available < 3 || !InRange(ByteAt(p, 1), 0xA1, 0xFE) ||
            !InRange(ByteAt(p, 2), 0xA1, 0xFE))
            return false;
        return SetLength(length, 3);
    }
    return false;
}

// The well-formed sequences of the Unicode standard: the second byte's range depends
// on the lead (this is what rules out overlong forms, surrogates and values above
// U+10FFFF); later bytes are always 0x80-0xBF.
bool ValidateUtf8(const char* p, u32 available, u32* length)
{
    if (available < 1)
        return false;
    u8 lead = ByteAt(p, 0);
    if (lead < 0x80)
        return SetLength(length, 1);
    // count is 0 for leads the length rule refuses, which rejects them before any trail byte is
    // read.
    u32 count = Utf8CharLength(p);
    if (count == 0 || available < count)
        return false;
    u8 low = 0x80;
    u8 high = 0xBF;
    // For example E0 80 80 fails because after E0 the second byte must be 0xA0-0xBF; ED allows at
    // most 0x9F, F0 at least 0x90, F4 at most 0x8F.
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    if (!InRange(ByteAt(p, 1), low, high))
        return false;
    for (u32 i = 2; i < count; ++i) {
        if (!InRange(ByteAt(p, i), 0x80, 0xBF))
            return false;
    }
    return SetLength(length, count);
}

bool ValidateUtf16(const char* p, u32 available, u32* length, bool littleEndian)
{
    if (available < 2)
        return false;
    // A unit that is not a high surrogate, a low one included, passes as a 2-byte character.
    if (!IsHighSurrogate(Unit16(p, littleEndian)))
        return SetLength(length, 2);
    if (available < 4 || !IsLowSurrogate(Unit16(p + 2, littleEndian)))
        return false;
    return SetLength(length, 4);
}

bool ValidateUtf16Le(const char* p, u32 available, u32* length)
{
    return ValidateUtf16(p, available, length, true);
}

bool ValidateUtf16Be(const char* p, u32 available, u32* length)
{
    return ValidateUtf16(p, available, length, false);
}

bool ValidateUtf32(const char* p, u32 available, u32* length, bool littleEndian)
{
    // Values above 0x10FFFF fail; any smaller value, surrogate values included, passes as one
    // 4-byte character.
    if (available < 4 || Unit32(p, littleEndian) > 0x10FFFF)
        return false;
    return SetLength(length, 4);
}

bool ValidateUtf32Le(const char* p, u32 available, u32* length)
{
    return ValidateUtf32(p, available, length, true);
}

bool ValidateUtf32Be(const char* p, u32 available, u32* length)
{
    return ValidateUtf32(p, available, length, false);
}

// Same order as the enum; each UTF-16 and UTF-32 byte order has its own validator.
const VALIDATE_FUNC kValidate[TEXT_ENC_COUNT] = {
    ValidateSjis, ValidateEucJp, ValidateUtf8, ValidateUtf16Le,
    ValidateUtf16Be, ValidateUtf32Le, ValidateUtf32Be,
};

// ---- Character comparison ----

typedef int (*COMPARE_FUNC)(const char* p, u32 pLength, const char* q, u32 qLength,
                            bool foldCase);

u32 FoldAscii(u32 value)
{
    return (value >= 'A' && value <= 'Z') ? value + ('a' - 'A') : value;
}

int CompareValues(u32 a, u32 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Shift_JIS and EUC-JP: shorter first, then bytes as unsigned values.
int CompareJapanese(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase)
{
    // Lengths order first: a one-byte character always orders before a two-byte one, whatever the
    // bytes.
    if (pLength != qLength)
        return pLength < qLength ? -1 : 1;
    // Folding applies only to one-byte characters; longer ones compare byte by byte.
    if (pLength == 1 && foldCase)
        return CompareValues(FoldAscii(ByteAt(p, 0)), FoldAscii(ByteAt(q, 0)));
    for (u32 i = 0; i < pLength; ++i) {
        int r = CompareValues(ByteAt(p, i), ByteAt(q, i));
        if (r != 0)
            return r;
    }
    return 0;
}

// Trusts the length already found: only the payload bits are taken.
u32 Utf8CodePointOfLength(const char* p, u32 length)
{
    // Indexed by length: the payload bits of the lead byte; 0x7F keeps a one-byte character whole.
    static const u8 kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    if (length == 0 || length > 4)
        return 0;
    u32 value = ByteAt(p, 0) & kLeadMask[length];
    // Each later byte adds 6 bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (u32 i = 1; i < length; ++i)
        value = (value << 6) | (ByteAt(p, i) & 0x3F);
    return value;
}

u32 Utf16CodePointOfLength(const char* p, u32 length, bool littleEndian)
{
    u32 high = Unit16(p, littleEndian);
    // A 2-byte character is its unit's value; the lengths come from the caller and are not
    // rechecked.
    if (length < 4)
        return high;
    u32 low = Unit16(p + 2, littleEndian);
    // Surrogate pair arithmetic: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

int CompareCodePoints(u32 a, u32 b, bool foldCase)
{
    // Folding is ASCII-only, so other code points compare by value unchanged.
    if (foldCase) {
        a = FoldAscii(a);
        b = FoldAscii(b);
    }
    return CompareValues(a, b);
}

int CompareUtf8(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase)
{
    return CompareCodePoints(Utf8CodePointOfLength(p, pLength),
                             Utf8CodePointOfLength(q, qLength), foldCase);
}

int CompareUtf16(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase,
                 bool littleEndian)
{
    return CompareCodePoints(Utf16CodePointOfLength(p, pLength, littleEndian),
                             Utf16CodePointOfLength(q, qLength, littleEndian), foldCase);
}

int CompareUtf16Le(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase)
{
    return CompareUtf16(p, pLength, q, qLength, foldCase, true);
}

int CompareUtf16Be(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase)
{
    return CompareUtf16(p, pLength, q, qLength, foldCase, false);
}

// The lengths are ignored: every UTF-32 character is read as one 4-byte unit.
int CompareUtf32Le(const char* p, u32, const char* q, u32, bool foldCase)
{
    return CompareCodePoints(Unit32(p, true), Unit32(q, true), foldCase);
}

int CompareUtf32Be(const char* p, u32, const char* q, u32, bool foldCase)
{
    return CompareCodePoints(Unit32(p, false), Unit32(q, false), foldCase);
}

// CompareJapanese serves both Japanese encodings because it works on raw bytes.
const COMPARE_FUNC kCompare[TEXT_ENC_COUNT] = {
    CompareJapanese, CompareJapanese, CompareUtf8, CompareUtf16Le,
    CompareUtf16Be, CompareUtf32Le, CompareUtf32Be,
};

// ---- Digit and letter tests: one code unit read as a number ----

// The character's value when it is exactly one code unit long.
typedef bool (*UNIT_VALUE_FUNC)(const char* p, u32 length, u32* value);

bool ByteUnitValue(const char* p, u32 length, u32* value)
{
    // Only characters of exactly one code unit get a value, so multi-unit characters never count
    // as digits or letters.
    if (length != 1)
        return false;
    *value = ByteAt(p, 0);
    return true;
}

bool Unit16Value(const char* p, u32 length, u32* value, bool littleEndian)
{
    if (length != 2)
        return false;
    *value = Unit16(p, littleEndian);
    return true;
}

bool Unit16LeValue(const char* p, u32 length, u32* value)
{
    return Unit16Value(p, length, value, true);
}

bool Unit16BeValue(const char* p, u32 length, u32* value)
{
    return Unit16Value(p, length, value, false);
}

bool Unit32Value(const char* p, u32 length, u32* value, bool littleEndian)
{
    if (length != 4)
        return false;
    *value = Unit32(p, littleEndian);
    return true;
}

bool Unit32LeValue(const char* p, u32 length, u32* value)
{
    return Unit32Value(p, length, value, true);
}

bool Unit32BeValue(const char* p, u32 length, u32* value)
{
    return Unit32Value(p, length, value, false);
}

// Both Japanese encodings and UTF-8 use single bytes as their unit.
const UNIT_VALUE_FUNC kUnitValue[TEXT_ENC_COUNT] = {
    ByteUnitValue, ByteUnitValue, ByteUnitValue, Unit16LeValue,
    Unit16BeValue, Unit32LeValue, Unit32BeValue,
};

bool SingleUnitValue(const char* p, u32 length, u32* value, TEXT_ENCODING encoding)
{
    return ValidEncoding(encoding) && kUnitValue[encoding](p, length, value);
}

}  // namespace

TEXT_CHAR_LENGTH_FUNC TextCharLength(TEXT_ENCODING encoding)
{
    // A bad id maps to the function that answers 0 instead of indexing past the table.
    return ValidEncoding(encoding) ? kCharLength[encoding] : NoCharLength;
}

u32 TextCharLengthAt(const char* p, TEXT_ENCODING encoding)
{
    return TextCharLength(encoding)(p);
}

u32 TextCharLengthUtf8(const char* p)
{
    return Utf8CharLength(p);
}

u32 TextCharLengthWithin(const char* p, u32 available, TEXT_ENCODING encoding)
{
    u32 unit = TextUnitSize(encoding);
    // Checking the unit size first means at least one whole unit is readable before the lead is
    // inspected.
    if (unit == 0 || available < unit)
        return 0;
    u32 length = TextCharLengthAt(p, encoding);
    // A UTF-8 lead of 0xE3 with 2 bytes available needs 3, so the answer is 0.
    return length <= available ? length : 0;
}

bool TextValidateChar(const char* p, u32 available, u32* length, TEXT_ENCODING encoding)
{
    // The result goes through a local, so *length stays untouched when validation fails.
    u32 found = 0;
    if (!ValidEncoding(encoding) || !kValidate[encoding](p, available, &found))
        return false;
    *length = found;
    return true;
}

int TextCompareChar(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase,
                    TEXT_ENCODING encoding)
{
    // With a bad id only the lengths are compared.
    if (!ValidEncoding(encoding))
        return CompareValues(pLength, qLength);
    return kCompare[encoding](p, pLength, q, qLength, foldCase);
}

bool TextCharIsDigit(const char* p, u32 length, u32* value, TEXT_ENCODING encoding)
{
    u32 unit = 0;
    if (!SingleUnitValue(p, length, &unit, encoding) || unit < '0' || unit > '9')
        return false;
    // For the unit '7' the value is 7; a NULL value skips the store.
    if (value != NULL)
        *value = unit - '0';
    return true;
}

bool TextCharIsLetter(const char* p, u32 length, TEXT_ENCODING encoding)
{
    u32 unit = 0;
    if (!SingleUnitValue(p, length, &unit, encoding))
        return false;
    return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

bool TextFindChar(const char* text, u32 length, const char* character, i32* offset,
                  TEXT_ENCODING encoding)
{
    // The searched character's length comes from its lead alone; it is not validated.
    u32 searchedLength = TextCharLengthAt(character, encoding);
    u32 position = 0;
    // An empty text skips the loop and answers true with -1.
    while (position < length) {
        u32 charLength = 0;
        // Validation also gives the step length, so the walk never lands inside a character.
        if (!TextValidateChar(text + position, length - position, &charLength, encoding))
            return false;
        if (TextCompareChar(text + position, charLength, character, searchedLength, false,
                            encoding) == 0) {
            if (position > 0x7FFFFFFF)
                return false;  // not expressible as an offset
            *offset = (i32)position;
            return true;
        }
        // charLength is at least 1 after a successful validation, so the loop always advances and
        // ends.
        position += charLength;
    }
    *offset = -1;
    return true;
}

bool TextFindCharUtf8(const char* text, u32 length, const char* character, i32* offset)
{
    return TextFindChar(text, length, character, offset, TEXT_ENC_UTF8);
}
