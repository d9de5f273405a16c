// One-character codecs: Shift_JIS and EUC-JP through the JIS tables (or by arithmetic
// between the two), UTF-8 and UTF-16 decoding and encoding, and code-unit stores.
// Each is handed a whole character; the conversion loops validate it first.
#include "disklib/base/text_encoding.h"

#include "disklib/base/byte_order.h"

namespace {

// Inclusive at both ends.
bool InRange(u8 byte, u8 low, u8 high)
{
    return byte >= low && byte <= high;
}

// Shift_JIS trail bytes are 0x40-0x7E and 0x80-0xFC, so 0x7F is never a trail byte.
bool IsSjisTrail(u8 byte)
{
    return InRange(byte, 0x40, 0x7E) || InRange(byte, 0x80, 0xFC);
}

// EUC-JP carries a JIS row or cell (0x21-0x7E) with the high bit set, which gives 0xA1-0xFE.
bool IsEucJpByte(u8 byte)
{
    return InRange(byte, 0xA1, 0xFE);
}

// This is the one-byte katakana range of JIS X 0201. It is used both as a lone Shift_JIS byte and
// as the byte that follows 0x8E in EUC-JP.
bool IsHalfWidthKatakana(u8 byte)
{
    return InRange(byte, 0xA1, 0xDF);
}

// Shift_JIS lead and trail byte to the JIS code (row << 8 | cell) of the published
// arrangement; 0 for a trail byte outside 0x40-0x7E, 0x80-0xFC. Lead bytes 0xF0-0xFC give
// rows beyond 0x7E, which no table holds.
u16 SjisPairToJis(u8 lead, u8 trail)
{
    if (!IsSjisTrail(trail))
        return 0;
    // t is the trail's position 0-187 with 0x7F skipped. For example, 0x40 gives 0, 0x7E gives 62,
    // 0x80 gives 63, 0x9E gives 93, 0x9F gives 94 and 0xFC gives 187.
    u32 t = trail < 0x80 ? trail - 0x40u : trail - 0x41u;
    // Each lead byte covers two rows, and positions 94 and above fall in the second one.
    u32 q = t >= 94 ? 1 : 0;
    // Leads 0x81-0x9F give rows 0x21-0x5E, and leads from 0xE0 go on from row 0x5F. For example,
    // lead 0x88 with trail 0x9F gives t = 94, q = 1, row = 14 + 0x21 + 1 = 0x30 and cell 0x21, so
    // the result is 0x3021.
    u32 row = lead <= 0x9F ? 2 * (lead - 0x81u) + 0x21 + q : 2 * (lead - 0xC1u) + 0x21 + q;
    u32 cell = t - 94 * q + 0x21;
    return (u16)(row << 8 | cell);
}

// JIS row and cell (0x21-0x7E each) to the two Shift_JIS bytes.
void JisToSjisPair(u32 row, u32 cell, u8* out)
{
    // Two rows share a lead byte from 0x81 upward. Results from 0xA0 are moved up by 0x40 so they
    // skip the one-byte range. For example, row 0x5F gives 0x81 + 31 = 0xA0, which becomes 0xE0.
    u32 lead = (row - 0x21) / 2 + 0x81;
    if (lead >= 0xA0)
        lead += 0x40;
    u32 trail;
    // Even offsets (rows 0x21, 0x23, ...) take trails 0x40-0x9E, and odd offsets take 0x9F-0xFC.
    // For example, row 0x30 with cell 0x21 gives offset 0x0F, lead 0x88 and trail 0x9F, which
    // inverts SjisPairToJis.
    if (((row - 0x21) & 1) == 0) {
        trail = cell + 0x1F;
        // The trail 0x7F is skipped: cell 0x60 would give 0x7F and becomes 0x80.
        if (trail >= 0x7F)
            trail += 1;
    } else {
        trail = cell + 0x7E;
    }
    out[0] = (u8)lead;
    out[1] = (u8)trail;
}

bool IsJisRowCell(u32 value)
{
    return value >= 0x21 && value <= 0x7E;
}

// The code point pointer is optional. Returning the length lets callers store and return in one
// expression.
int SetCodePoint(u16* codePoint, u16 value, int length)
{
    if (codePoint != NULL)
        *codePoint = value;
    return length;
}

// Writes bytes to out when it is given; returns count.
int WriteBytes(u8* out, const u8* bytes, int count)
{
    if (out != NULL) {
        for (int i = 0; i < count; ++i)
            out[i] = bytes[i];
    }
    return count;
}

// The count produced and the count consumed can differ. For example, a one-byte Shift_JIS katakana
// consumes 1 byte and produces 2 bytes of EUC-JP.
int SetOutLength(u32* outLength, int length, int consumed)
{
    if (outLength != NULL)
        *outLength = (u32)length;
    return consumed;
}

}  // namespace

// Returns the bytes consumed (1 or 2) or -1, taking the length from TextCharLengthAt.
int SjisToUnicode(const char* p, u16* codePoint)
{
    u8 lead = (u8)p[0];
    u32 length = TextCharLengthAt(p, TEXT_ENC_SHIFT_JIS);
    if (length == 1) {
        // A zero byte is handled here because a 0 from the table means unmapped.
        if (lead == 0)
            return SetCodePoint(codePoint, 0, 1);
        u16 value = Jis0201ToUnicode(lead);
        return value == 0 ? -1 : SetCodePoint(codePoint, value, 1);
    }
    if (length == 2) {
        // A bad trail byte gives JIS code 0. Any 0 from the table counts as no character.
        u16 value = Jis0208ToUnicode(SjisPairToJis(lead, (u8)p[1]));
        return value == 0 ? -1 : SetCodePoint(codePoint, value, 2);
    }
    return -1;
}

// Tries NUL first, then a single JIS X 0201 byte, then a JIS X 0208 pair. Returns the bytes
// produced or -1; out may be NULL to measure only.
int UnicodeToSjis(u16 codePoint, u8* out)
{
    u8 bytes[2] = {0, 0};
    if (codePoint == 0)
        return WriteBytes(out, bytes, 1);
    bytes[0] = UnicodeToJis0201(codePoint);
    if (bytes[0] != 0)
        return WriteBytes(out, bytes, 1);
    u16 jis = UnicodeToJis0208(codePoint);
    if (jis == 0)
        return -1;
    JisToSjisPair(jis >> 8, jis & 0xFF, bytes);
    return WriteBytes(out, bytes, 2);
}

// Handles four forms: below 0x80 is one byte, 0x8E plus kana is two bytes, 0xA1-0xFE is a JIS X
// 0208 pair, and 0x8F plus two bytes is JIS X 0212.
int EucJpToUnicode(const char* p, u16* codePoint)
{
    u8 lead = (u8)p[0];
    if (lead < 0x80) {
        u16 value = Jis0201ToUnicode(lead);
        return (value == 0 && lead != 0) ? -1 : SetCodePoint(codePoint, value, 1);
    }
    u16 value = 0;
    int length = -1;
    if (IsEucJpByte(lead)) {
        u8 cell = (u8)p[1];
        if (IsEucJpByte(cell))
            value = Jis0208ToUnicode((u16)((lead - 0x80) << 8 | (cell - 0x80)));
        length = 2;
    } else if (lead == 0x8E) {
        u8 kana = (u8)p[1];
        if (IsHalfWidthKatakana(kana))
            value = Jis0201ToUnicode(kana);
        length = 2;
    } else if (lead == 0x8F) {
        u8 row = (u8)p[1];
        // The third byte is read only when the second byte is in range, so a zero second byte
        // stops the read there.
        u8 cell = IsEucJpByte(row) ? (u8)p[2] : 0;
        if (IsEucJpByte(row) && IsEucJpByte(cell))
            value = Jis0212ToUnicode((u16)((row - 0x80) << 8 | (cell - 0x80)));
        length = 3;
    }
    // Other lead bytes (0x80-0x8D, 0x90-0xA0, 0xFF), and forms whose later bytes are out of range,
    // leave value at 0 and fail.
    return value == 0 ? -1 : SetCodePoint(codePoint, value, length);
}

int UnicodeToEucJp(u16 codePoint, u8* out)
{
    u8 bytes[3] = {0, 0, 0};
    if (codePoint == 0)
        return WriteBytes(out, bytes, 1);
    u8 single = UnicodeToJis0201(codePoint);
    if (single != 0) {
        // One-byte katakana need the 0x8E prefix in EUC-JP, while other JIS X 0201 results stay
        // one byte.
        if (!IsHalfWidthKatakana(single)) {
            bytes[0] = single;
            return WriteBytes(out, bytes, 1);
        }
        bytes[0] = 0x8E;
        bytes[1] = single;
        return WriteBytes(out, bytes, 2);
    }
    u16 jis = UnicodeToJis0208(codePoint);
    if (jis != 0) {
        // Sets the high bits: 0x3021 gives 0xB0 0xA1.
        bytes[0] = (u8)((jis >> 8) | 0x80);
        bytes[1] = (u8)((jis & 0xFF) | 0x80);
        return WriteBytes(out, bytes, 2);
    }
    jis = UnicodeToJis0212(codePoint);
    if (jis == 0)
        return -1;
    bytes[0] = 0x8F;
    bytes[1] = (u8)((jis >> 8) | 0x80);
    bytes[2] = (u8)((jis & 0xFF) | 0x80);
    return WriteBytes(out, bytes, 3);
}

// By arithmetic alone: unassigned positions convert too. A trail byte outside its range,
// and lead bytes 0xF0-0xFC (rows beyond 0x7E, which EUC-JP cannot express), fail.
int SjisToEucJpChar(const char* p, u8* out, u32* outLength)
{
    // Returns the Shift_JIS bytes consumed, with the EUC-JP byte count in *outLength.
    u8 lead = (u8)p[0];
    u8 bytes[2] = {lead, 0};
    u32 length = TextCharLengthAt(p, TEXT_ENC_SHIFT_JIS);
    if (length == 1) {
        if (lead < 0x80)
            return SetOutLength(outLength, WriteBytes(out, bytes, 1), 1);
        // A one-byte character at or above 0x80 becomes 0x8E followed by that byte, so 1 byte
        // consumed gives 2 produced.
        bytes[0] = 0x8E;
        bytes[1] = lead;
        return SetOutLength(outLength, WriteBytes(out, bytes, 2), 1);
    }
    if (length != 2)
        return -1;
    u16 jis = SjisPairToJis(lead, (u8)p[1]);
    // Lead 0xF0 gives row 2 * 0x2F + 0x21 = 0x7F, which is rejected here.
    if (jis == 0 || !IsJisRowCell(jis >> 8))
        return -1;
    bytes[0] = (u8)((jis >> 8) | 0x80);
    bytes[1] = (u8)((jis & 0xFF) | 0x80);
    return SetOutLength(outLength, WriteBytes(out, bytes, 2), 2);
}

// 0x8E plus kana shrinks to one Shift_JIS byte, so 2 bytes consumed give 1 produced. A 0x8F lead
// (JIS X 0212) has no Shift_JIS form and fails at IsEucJpByte.
int EucJpToSjisChar(const char* p, u8* out, u32* outLength)
{
    u8 lead = (u8)p[0];
    u8 bytes[2] = {lead, 0};
    if (lead < 0x80)
        return SetOutLength(outLength, WriteBytes(out, bytes, 1), 1);
    if (lead == 0x8E) {
        bytes[0] = (u8)p[1];
        if (!IsHalfWidthKatakana(bytes[0]))
            return -1;
        return SetOutLength(outLength, WriteBytes(out, bytes, 1), 2);
    }
    if (!IsEucJpByte(lead))
        return -1;
    u8 cell = (u8)p[1];
    if (!IsEucJpByte(cell))
        return -1;
    JisToSjisPair(lead - 0x80u, cell - 0x80u, bytes);
    return SetOutLength(outLength, WriteBytes(out, bytes, 2), 2);
}

// Lenient: trail bytes give their low six bits unchecked and overlong forms pass. The
// conversions validate every character (TextValidateChar) before decoding it.
int Utf8DecodeChar(const char* p, u32* codePoint)
{
    u8 lead = (u8)p[0];
    u32 length;
    u32 value;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return -1;
    }
    // Each following byte adds six bits. For example, C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    for (u32 i = 1; i < length; ++i)
        value = (value << 6) | ((u8)p[i] & 0x3Fu);
    // Only the four-byte range is checked. F4 90 80 80 (0x110000) and F0 80 80 80 (0) both fail.
    if (length == 4 && (value < 0x10000 || value > 0x10FFFF))
        return -1;
    if (codePoint != NULL)
        *codePoint = value;
    return (int)length;
}

// For example, U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Surrogate values are encoded
// here as three bytes, and EncodeUtf8 is what rejects them.
int Utf8EncodeChar(u32 codePoint, u8* out)
{
    u8 bytes[4];
    if (codePoint <= 0x7F) {
        bytes[0] = (u8)codePoint;
        return WriteBytes(out, bytes, 1);
    }
    if (codePoint <= 0x7FF) {
        bytes[0] = (u8)(0xC0 | (codePoint >> 6));
        bytes[1] = (u8)(0x80 | (codePoint & 0x3F));
        return WriteBytes(out, bytes, 2);
    }
    if (codePoint <= 0xFFFF) {
        bytes[0] = (u8)(0xE0 | (codePoint >> 12));
        bytes[1] = (u8)(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = (u8)(0x80 | (codePoint & 0x3F));
        return WriteBytes(out, bytes, 3);
    }
    if (codePoint <= 0x10FFFF) {
        bytes[0] = (u8)(0xF0 | (codePoint >> 18));
        bytes[1] = (u8)(0x80 | ((codePoint >> 12) & 0x3F));
        bytes[2] = (u8)(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[3] = (u8)(0x80 | (codePoint & 0x3F));
        return WriteBytes(out, bytes, 4);
    }
    return -1;
}

// The second unit is read only after a high surrogate; the caller guarantees it exists
// (a high surrogate as the text's last unit never passes validation).
int Utf16DecodeChar(const char* p, bool littleEndian, u32* codePoint)
{
    u32 high = littleEndian ? LoadLe16(p) : LoadBe16(p);
    u32 value = high;
    int length = 2;
    // A low surrogate with no high surrogate before it is no character.
    if (high >= 0xDC00 && high <= 0xDFFF)
        return -1;
    if (high >= 0xD800 && high <= 0xDBFF) {
        u32 low = littleEndian ? LoadLe16(p + 2) : LoadBe16(p + 2);
        if (low < 0xDC00 || low > 0xDFFF)
            return -1;
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        value = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        length = 4;
    }
    if (codePoint != NULL)
        *codePoint = value;
    return length;
}

// Big-endian units are written byte by byte with the high byte first. Little-endian units go
// through StoreLe16.
void TextStoreUnit16(u16 value, u8* out, bool littleEndian)
{
    if (littleEndian) {
        StoreLe16(out, value);
    } else {
        out[0] = (u8)(value >> 8);
        out[1] = (u8)value;
    }
}

void TextStoreUnit32(u32 value, u8* out, bool littleEndian)
{
    if (littleEndian) {
        StoreLe32(out, value);
    } else {
        out[0] = (u8)(value >> 24);
        out[1] = (u8)(value >> 16);
        out[2] = (u8)(value >> 8);
        out[3] = (u8)value;
    }
}
