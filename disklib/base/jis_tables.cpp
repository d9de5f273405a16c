// Range-checked look-ups into the Japanese character tables. JIS X 0201 is arithmetic:
// its Roman half is kept as ASCII (0x5C stays U+005C) and its katakana half is
// U+FF61-U+FF9F.
#include "disklib/base/text_encoding.h"

#include "disklib/base/jis_tables.h"

namespace {

// Index of a JIS code (row byte << 8 | cell byte) in a forward table, or -1.
i32 JisIndex(u16 jis)
{
    u32 row = jis >> 8;
    u32 cell = jis & 0xFF;
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E)
        return -1;
    return (i32)((row - 0x21) * 94 + (cell - 0x21));
}

u16 ForwardLookup(const u16* table, u16 jis)
{
    i32 index = JisIndex(jis);
    return index < 0 ? 0 : table[index];
}

u16 InverseLookup(const u16* const* pages, u16 codePoint)
{
    const u16* page = pages[codePoint >> 8];
    return page == NULL ? 0 : page[codePoint & 0xFF];
}

}  // namespace

u16 Jis0201ToUnicode(u8 byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xA1 && byte <= 0xDF)
        return (u16)(0xFF61 + (byte - 0xA1));
    return 0;
}

u8 UnicodeToJis0201(u16 codePoint)
{
    if (codePoint < 0x80)
        return (u8)codePoint;
    if (codePoint >= 0xFF61 && codePoint <= 0xFF9F)
        return (u8)(0xA1 + (codePoint - 0xFF61));
    return 0;
}

u16 Jis0208ToUnicode(u16 jis)
{
    return ForwardLookup(JIS0208_TO_UNICODE, jis);
}

u16 Jis0212ToUnicode(u16 jis)
{
    return ForwardLookup(JIS0212_TO_UNICODE, jis);
}

u16 UnicodeToJis0208(u16 codePoint)
{
    return InverseLookup(UNICODE_TO_JIS0208, codePoint);
}

u16 UnicodeToJis0212(u16 codePoint)
{
    return InverseLookup(UNICODE_TO_JIS0212, codePoint);
}
