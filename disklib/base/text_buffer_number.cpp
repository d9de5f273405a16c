// Numbers written into text buffers in any encoding.
#include "disklib/base/text_buffer.h"

// Digits are built least significant first in a tail of the buffer, padded, reversed and only
// then committed, so a number that does not fit leaves nothing behind.
static bool AppendNumber(TEXT_BUFFER* buffer, u64 value, bool zeroPad, i32 width, u32 base,
                         bool upperCase, TEXT_ENCODING enc)
{
    if (width == 0)
        return true;
    if (base < 2 || base > 36)
        return false;
    TEXT_BUFFER tail;
    TextBufferInitTail(&tail, buffer);
    do {
        u32 digit = (u32)(value % base);
        char c = (char)(digit < 10 ? '0' + digit : (upperCase ? 'A' : 'a') + digit - 10);
        if (!TextBufferAppendAscii(&tail, c, enc))
            return false;
        value /= base;
        if (width > 0)
            width--;
    } while (value != 0);
    for (; width > 0; width--) {
        if (!TextBufferAppendAscii(&tail, zeroPad ? '0' : ' ', enc))
            return false;
    }
    TextBufferReverseUnits(&tail, enc);
    TextBufferCommitTail(&tail, buffer);
    return true;
}

// '-' and the magnitude; the sign is taken back when the digits do not fit.
static bool AppendSigned(TEXT_BUFFER* buffer, bool negative, u64 magnitude, TEXT_ENCODING enc)
{
    u32 before = buffer->length;
    if (negative && !TextBufferAppendAscii(buffer, '-', enc))
        return false;
    if (AppendNumber(buffer, magnitude, false, -1, 10, false, enc))
        return true;
    buffer->length = before;
    return false;
}

bool TextBufferAppendUnsigned(TEXT_BUFFER* buffer, u32 value, bool zeroPad, i32 width, u32 base,
                              bool upperCase, TEXT_ENCODING enc)
{
    return AppendNumber(buffer, value, zeroPad, width, base, upperCase, enc);
}

bool TextBufferAppendInt(TEXT_BUFFER* buffer, i32 value, TEXT_ENCODING enc)
{
    return AppendSigned(buffer, value < 0, value < 0 ? 0u - (u32)value : (u32)value, enc);
}

bool TextBufferAppendU64(TEXT_BUFFER* buffer, u64 value, TEXT_ENCODING enc)
{
    return AppendNumber(buffer, value, false, -1, 10, false, enc);
}

bool TextBufferAppendI64(TEXT_BUFFER* buffer, i64 value, TEXT_ENCODING enc)
{
    return AppendSigned(buffer, value < 0, value < 0 ? 0ull - (u64)value : (u64)value, enc);
}
