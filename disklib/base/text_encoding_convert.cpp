// Whole-text conversion between the seven encodings. Every character is validated
// within the bytes left before it is decoded (so overlong UTF-8, bad trail bytes, lone
// surrogates and a character cut off by the end of the text all fail), converted
// through its code point and appended whole; any failure restores the buffer.
#include "disklib/base/text_encoding.h"

#include <cstring>

#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"

namespace {

// Longest output of one character: a surrogate pair in 4-byte units (wide text).
enum { MAX_CHAR_OUTPUT = 8 };

// ---- Decoding one validated character to a code point ----

// Returns the bytes consumed or -1; reads only within available.
typedef int (*DECODE_FUNC)(const char* p, u32 available, u32* codePoint);

bool IsSurrogate(u32 value)
{
    return value >= 0xD800 && value <= 0xDFFF;
}

int DecodeSjis(const char* p, u32 available, u32* codePoint)
{
    u32 length = 0;
    u16 value = 0;
    if (!TextValidateChar(p, available, &length, TEXT_ENC_SHIFT_JIS) ||
        SjisToUnicode(p, &value) < 0)
        return -1;
    *codePoint = value;
    return (int)length;
}

int DecodeEucJp(const char* p, u32 available, u32* codePoint)
{
    u32 length = 0;
    u16 value = 0;
    if (!TextValidateChar(p, available, &length, TEXT_ENC_EUC_JP) ||
        EucJpToUnicode(p, &value) < 0)
        return -1;
    *codePoint = value;
    return (int)length;
}

int DecodeUtf8(const char* p, u32 available, u32* codePoint)
{
    u32 length = 0;
    if (!TextValidateChar(p, available, &length, TEXT_ENC_UTF8))
        return -1;
    return Utf8DecodeChar(p, codePoint);
}

int DecodeUtf16(const char* p, u32 available, u32* codePoint, TEXT_ENCODING encoding)
{
    u32 length = 0;
    if (!TextValidateChar(p, available, &length, encoding))
        return -1;
    return Utf16DecodeChar(p, encoding == TEXT_ENC_UTF16LE, codePoint);
}

int DecodeUtf16Le(const char* p, u32 available, u32* codePoint)
{
    return DecodeUtf16(p, available, codePoint, TEXT_ENC_UTF16LE);
}

int DecodeUtf16Be(const char* p, u32 available, u32* codePoint)
{
    return DecodeUtf16(p, available, codePoint, TEXT_ENC_UTF16BE);
}

// One value, or a high and a low surrogate value taken together: the tree code's wide
// strings hold UTF-16 code units in 4-byte units. A lone surrogate is no character.
int DecodeUtf32(const char* p, u32 available, u32* codePoint, bool littleEndian)
{
    if (available < 4)
        return -1;
    u32 value = littleEndian ? LoadLe32(p) : LoadBe32(p);
    if (value > 0x10FFFF)
        return -1;
    if (!IsSurrogate(value)) {
        *codePoint = value;
        return 4;
    }
    if (value > 0xDBFF || available < 8)
        return -1;
    u32 low = littleEndian ? LoadLe32(p + 4) : LoadBe32(p + 4);
    if (low < 0xDC00 || low > 0xDFFF)
        return -1;
    *codePoint = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
    return 8;
}

int DecodeUtf32Le(const char* p, u32 available, u32* codePoint)
{
    return DecodeUtf32(p, available, codePoint, true);
}

int DecodeUtf32Be(const char* p, u32 available, u32* codePoint)
{
    return DecodeUtf32(p, available, codePoint, false);
}

const DECODE_FUNC kDecode[TEXT_ENC_COUNT] = {
    DecodeSjis, DecodeEucJp, DecodeUtf8, DecodeUtf16Le,
    DecodeUtf16Be, DecodeUtf32Le, DecodeUtf32Be,
};

// ---- Encoding one code point (never a surrogate) ----

// Writes at most MAX_CHAR_OUTPUT bytes; returns their count or -1.
typedef int (*ENCODE_FUNC)(u32 codePoint, u8* out);

int EncodeSjis(u32 codePoint, u8* out)
{
    return codePoint > 0xFFFF ? -1 : UnicodeToSjis((u16)codePoint, out);
}

int EncodeEucJp(u32 codePoint, u8* out)
{
    return codePoint > 0xFFFF ? -1 : UnicodeToEucJp((u16)codePoint, out);
}

int EncodeUtf8(u32 codePoint, u8* out)
{
    return IsSurrogate(codePoint) ? -1 : Utf8EncodeChar(codePoint, out);
}

// One unit below U+10000, else a surrogate pair, each unit of unitSize bytes.
int EncodeUnits(u32 codePoint, u8* out, u32 unitSize, bool littleEndian)
{
    if (codePoint > 0x10FFFF || IsSurrogate(codePoint))
        return -1;
    u32 units[2] = {codePoint, 0};
    int count = 1;
    if (codePoint >= 0x10000) {
        units[0] = 0xD800 + ((codePoint - 0x10000) >> 10);
        units[1] = 0xDC00 + (codePoint & 0x3FF);
        count = 2;
    }
    for (int i = 0; i < count; ++i) {
        if (unitSize == 2)
            TextStoreUnit16((u16)units[i], out + 2 * i, littleEndian);
        else
            TextStoreUnit32(units[i], out + 4 * i, littleEndian);
    }
    return count * (int)unitSize;
}

int EncodeUtf16Le(u32 codePoint, u8* out) { return EncodeUnits(codePoint, out, 2, true); }
int EncodeUtf16Be(u32 codePoint, u8* out) { return EncodeUnits(codePoint, out, 2, false); }
// Wide-text form: characters above U+FFFF as two 4-byte UTF-16 units.
int EncodeUtf32Le(u32 codePoint, u8* out) { return EncodeUnits(codePoint, out, 4, true); }

int EncodeUtf32Be(u32 codePoint, u8* out)
{
    if (codePoint > 0x10FFFF || IsSurrogate(codePoint))
        return -1;
    TextStoreUnit32(codePoint, out, false);
    return 4;
}

const ENCODE_FUNC kEncode[TEXT_ENC_COUNT] = {
    EncodeSjis, EncodeEucJp, EncodeUtf8, EncodeUtf16Le,
    EncodeUtf16Be, EncodeUtf32Le, EncodeUtf32Be,
};

// ---- Character converters among Shift_JIS, EUC-JP and UTF-8 ----

// TextConvertByChars hands at least 4 readable bytes, zero-padded at the end of the
// text; a zero byte is never a valid trail byte, so a cut-off character fails here.
enum { CONVERTER_WINDOW = 4 };

template <DECODE_FUNC decode, ENCODE_FUNC encode>
int ConvertThroughCodePoint(const char* in, u8* out, u32* outLength)
{
    u32 codePoint = 0;
    int consumed = decode(in, CONVERTER_WINDOW, &codePoint);
    if (consumed < 0)
        return -1;
    int produced = encode(codePoint, out);
    if (produced < 0)
        return -1;
    *outLength = (u32)produced;
    return consumed;
}

int ConvertSjisToEucJp(const char* in, u8* out, u32* outLength)
{
    u32 length = 0;
    if (!TextValidateChar(in, CONVERTER_WINDOW, &length, TEXT_ENC_SHIFT_JIS))
        return -1;
    return SjisToEucJpChar(in, out, outLength);
}

int ConvertEucJpToSjis(const char* in, u8* out, u32* outLength)
{
    u32 length = 0;
    if (!TextValidateChar(in, CONVERTER_WINDOW, &length, TEXT_ENC_EUC_JP))
        return -1;
    return EucJpToSjisChar(in, out, outLength);
}

// Indexed [from][to] over encodings 0-2; NULL on the diagonal (copied instead).
const CHAR_CONVERTER kByteConverter[3][3] = {
    {NULL, ConvertSjisToEucJp, ConvertThroughCodePoint<DecodeSjis, EncodeUtf8>},
    {ConvertEucJpToSjis, NULL, ConvertThroughCodePoint<DecodeEucJp, EncodeUtf8>},
    {ConvertThroughCodePoint<DecodeUtf8, EncodeSjis>,
     ConvertThroughCodePoint<DecodeUtf8, EncodeEucJp>, NULL},
};

bool IsByteEncoding(TEXT_ENCODING encoding)
{
    return encoding <= TEXT_ENC_UTF8;
}

// ---- The character loop shared by all conversions ----

// Converts the character at in (available bytes left) into out; returns the bytes
// consumed (at most available) or -1.
typedef int (*CHAR_STEP)(const char* in, u32 available, u8* out, u32* outLength,
                         const void* context);

// Appends produced bytes to the buffer (when there is one) and adds them to *total;
// false when they do not fit or the total would not fit an i32.
bool Emit(TEXT_BUFFER* out, const u8* bytes, u32 count, u32* total)
{
    if (count > 0x7FFFFFFFu - *total)
        return false;
    if (out != NULL) {
        TEXT_VIEW piece = {(const char*)bytes, count};
        if (!TextBufferAppend(out, &piece))
            return false;
    }
    *total += count;
    return true;
}

i32 ConvertLoop(const TEXT_VIEW* text, TEXT_BUFFER* out, CHAR_STEP step, const void* context)
{
    u32 savedLength = out != NULL ? out->length : 0;
    u32 total = 0;
    u32 position = 0;
    while (position < text->length) {
        u8 produced[MAX_CHAR_OUTPUT];
        u32 producedLength = 0;
        u32 available = text->length - position;
        int consumed = step(text->data + position, available, produced, &producedLength, context);
        if (consumed <= 0 || (u32)consumed > available ||
            !Emit(out, produced, producedLength, &total)) {
            if (out != NULL)
                out->length = savedLength;
            return -1;
        }
        position += (u32)consumed;
    }
    return (i32)total;
}

// Step of TextConvertByChars: the converter always sees CONVERTER_WINDOW readable bytes.
int ByteConverterStep(const char* in, u32 available, u8* out, u32* outLength,
                      const void* context)
{
    CHAR_CONVERTER convert = *(const CHAR_CONVERTER*)context;
    if (available >= CONVERTER_WINDOW)
        return convert(in, out, outLength);
    char window[CONVERTER_WINDOW] = {0, 0, 0, 0};
    memcpy(window, in, available);
    return convert(window, out, outLength);
}

struct CODE_POINT_ROUTE {
    DECODE_FUNC decode;
    ENCODE_FUNC encode;
};

int CodePointStep(const char* in, u32 available, u8* out, u32* outLength, const void* context)
{
    const CODE_POINT_ROUTE* route = (const CODE_POINT_ROUTE*)context;
    u32 codePoint = 0;
    int consumed = route->decode(in, available, &codePoint);
    if (consumed < 0)
        return -1;
    int produced = route->encode(codePoint, out);
    if (produced < 0)
        return -1;
    *outLength = (u32)produced;
    return consumed;
}

// ---- Same encoding, or UTF-16 in the other byte order ----

// Copies the text unchanged (no validation) when it fits whole.
i32 CopyText(const TEXT_VIEW* text, TEXT_BUFFER* out)
{
    if (text->length > 0x7FFFFFFFu)
        return -1;
    if (out != NULL && !TextBufferAppend(out, text))
        return -1;
    return (i32)text->length;
}

// Copies UTF-16 text with the two bytes of every unit exchanged; a trailing partial
// unit fails. Surrogates are not looked at.
i32 SwapUnits16(const TEXT_VIEW* text, TEXT_BUFFER* out)
{
    if (text->length % 2 != 0)
        return -1;
    u32 start = out != NULL ? out->length : 0;
    i32 copied = CopyText(text, out);
    if (copied < 0 || out == NULL)
        return copied;
    char* bytes = out->data + start;
    for (u32 unit = 0; unit < text->length; unit += 2) {
        char first = bytes[unit];
        bytes[unit] = bytes[unit + 1];
        bytes[unit + 1] = first;
    }
    return copied;
}

// True for UTF-16LE <-> UTF-16BE, which swap the bytes of every unit. UTF-32LE holds
// wide text (surrogate pairs) and UTF-32BE whole code points, so those two convert
// through code points instead.
bool IsUtf16ByteOrderSwap(TEXT_ENCODING from, TEXT_ENCODING to)
{
    return (from == TEXT_ENC_UTF16LE && to == TEXT_ENC_UTF16BE) ||
           (from == TEXT_ENC_UTF16BE && to == TEXT_ENC_UTF16LE);
}

}  // namespace

i32 TextConvertByChars(const TEXT_VIEW* text, TEXT_BUFFER* out, CHAR_CONVERTER convert)
{
    return ConvertLoop(text, out, ByteConverterStep, &convert);
}

i32 TextConvert(const TEXT_VIEW* text, TEXT_ENCODING fromEncoding, TEXT_BUFFER* out,
                TEXT_ENCODING toEncoding)
{
    if (fromEncoding >= TEXT_ENC_COUNT || toEncoding >= TEXT_ENC_COUNT)
        return -1;
    if (fromEncoding == toEncoding)
        return CopyText(text, out);
    if (IsUtf16ByteOrderSwap(fromEncoding, toEncoding))
        return SwapUnits16(text, out);
    if (IsByteEncoding(fromEncoding) && IsByteEncoding(toEncoding))
        return TextConvertByChars(text, out, kByteConverter[fromEncoding][toEncoding]);
    CODE_POINT_ROUTE route = {kDecode[fromEncoding], kEncode[toEncoding]};
    return ConvertLoop(text, out, CodePointStep, &route);
}

bool TextConvertToNewString(TEXT_VIEW* out, TEXT_ENCODING toEncoding, const TEXT_VIEW* text,
                            TEXT_ENCODING fromEncoding)
{
    i32 length = TextConvert(text, fromEncoding, NULL, toEncoding);
    if (length < 0)
        return false;
    // length <= 0x7FFFFFFF, so adding a terminator of at most 4 bytes cannot wrap.
    u32 capacity = (u32)length + TextTerminatorLength(toEncoding);
    char* block = (char*)MemAlloc(capacity);
    if (block == NULL)
        return false;
    TEXT_BUFFER buffer = {block, 0, capacity};
    if (TextConvert(text, fromEncoding, &buffer, toEncoding) != length ||
        !TextBufferTerminate(&buffer, toEncoding)) {
        MemFree(block);
        return false;
    }
    out->data = block;
    out->length = (u32)length;
    return true;
}
