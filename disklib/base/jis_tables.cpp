// Placeholder until the generated tables land.
#include "disklib/base/text_encoding.h"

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
u16 Jis0208ToUnicode(u16) { return 0; }
u16 Jis0212ToUnicode(u16) { return 0; }
u16 UnicodeToJis0208(u16) { return 0; }
u16 UnicodeToJis0212(u16) { return 0; }
