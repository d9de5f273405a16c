// Fixed-capacity text buffers over caller storage: set-up, tails, terminators and appends.
#include "disklib/base/text_buffer.h"

#include <cstring>

void TextBufferInit(TEXT_BUFFER* buffer, void* storage, u32 length, u32 capacity)
{
    buffer->data = (char*)storage;
    // Clamping keeps length <= capacity, so the free-space arithmetic below never sees a length
    // past the storage.
    buffer->length = length < capacity ? length : capacity;
    buffer->capacity = capacity;
}

static u32 FreeBytes(const TEXT_BUFFER* buffer)
{
    return buffer->length < buffer->capacity ? buffer->capacity - buffer->length : 0;
}

void TextBufferInitTail(TEXT_BUFFER* tail, const TEXT_BUFFER* owner)
{
    // Clamped like the init, so the tail starts inside the owner's storage; with owner {length 5,
    // capacity 16} the tail is {data + 5, 0, 11}.
    u32 used = owner->length < owner->capacity ? owner->length : owner->capacity;
    tail->data = owner->data + used;
    tail->length = 0;
    tail->capacity = owner->capacity - used;
}

void TextBufferCommitTail(TEXT_BUFFER* tail, TEXT_BUFFER* owner)
{
    // At most the owner's free bytes are added, then the tail is re-pointed: with owner length 5,
    // capacity 16 and tail length 3, the owner holds 8 and the tail becomes {data + 8, 0, 8}.
    u32 added = tail->length < FreeBytes(owner) ? tail->length : FreeBytes(owner);
    owner->length += added;
    TextBufferInitTail(tail, owner);
}

void TextBufferSwap(TEXT_BUFFER* a, TEXT_BUFFER* b)
{
    TEXT_BUFFER keep = *a;
    *a = *b;
    *b = keep;
}

bool TextBufferTerminate(TEXT_BUFFER* buffer, TEXT_ENCODING enc)
{
    u32 size = TextTerminatorLength(enc);
    if (size == 0 || FreeBytes(buffer) < size)
        return false;
    // The zero bytes go past length and length is not raised, so a later append overwrites them.
    memset(buffer->data + buffer->length, 0, size);
    return true;
}

bool TextBufferTerminate(TEXT_BUFFER* buffer)
{
    return TextBufferTerminate(buffer, TEXT_ENC_UTF8);
}

// The one place bytes enter a buffer. memmove: the bytes may come from the buffer itself.
static bool AppendBytes(TEXT_BUFFER* buffer, const char* bytes, u32 count)
{
    if (count > FreeBytes(buffer))
        return false;
    if (count > 0)
        memmove(buffer->data + buffer->length, bytes, count);
    buffer->length += count;
    return true;
}

bool TextBufferAssign(TEXT_BUFFER* buffer, const TEXT_VIEW* view)
{
    // Copied first: when the view aliases the buffer, resetting length would otherwise shrink the
    // source to 0 bytes.
    TEXT_VIEW source = *view;  // the view may be the buffer itself
    buffer->length = 0;
    return AppendBytes(buffer, source.data, source.length);
}

bool TextBufferAssignPair(TEXT_BUFFER* buffer, const TEXT_VIEW* a, const TEXT_VIEW* b)
{
    // b is saved before the assign changes the buffer's length, in case b aliases the buffer.
    TEXT_VIEW second = *b;
    return TextBufferAssign(buffer, a) && AppendBytes(buffer, second.data, second.length);
}

bool TextBufferAppend(TEXT_BUFFER* buffer, const TEXT_VIEW* view)
{
    return AppendBytes(buffer, view->data, view->length);
}

bool TextBufferAppendBuffer(TEXT_BUFFER* buffer, const TEXT_BUFFER* other)
{
    return AppendBytes(buffer, other->data, other->length);
}

bool TextBufferAppendPair(TEXT_BUFFER* buffer, const TEXT_VIEW* a, const TEXT_VIEW* b)
{
    TEXT_VIEW second = *b;
    return AppendBytes(buffer, a->data, a->length) && AppendBytes(buffer, second.data, second.length);
}

bool TextBufferAppendPrefix(TEXT_BUFFER* buffer, const TEXT_VIEW* view, u32 n)
{
    return n <= view->length && AppendBytes(buffer, view->data, n);
}

bool TextBufferAppendChar(TEXT_BUFFER* buffer, const char* p, TEXT_ENCODING enc)
{
    // A unit size of 0 marks a bad encoding id; a length of 0 below means p cannot start a
    // character. In both cases nothing is appended.
    if (p == NULL || TextUnitSize(enc) == 0)
        return false;
    u32 length = TextCharLengthAt(p, enc);
    return length > 0 && AppendBytes(buffer, p, length);
}

bool TextBufferAppendAscii(TEXT_BUFFER* buffer, char c, TEXT_ENCODING enc)
{
    u8 unit[4];
    u32 size = TextUnitSize(enc);
    bool littleEndian = enc == TEXT_ENC_UTF16LE || enc == TEXT_ENC_UTF32LE;
    if (size == 1)
        unit[0] = (u8)c;
    else if (size == 2)
        TextStoreUnit16((u8)c, unit, littleEndian);
    else if (size == 4)
        TextStoreUnit32((u8)c, unit, littleEndian);
    else
        return false;
    return AppendBytes(buffer, (const char*)unit, size);
}

void TextBufferReverseUnits(TEXT_BUFFER* buffer, TEXT_ENCODING enc)
{
    u32 size = TextUnitSize(enc);
    if (size == 0)
        return;
    // Trailing bytes that do not make a whole unit stay put; with UTF-16 and length 6, units 0 and
    // 2 swap and unit 1 stays.
    u32 count = buffer->length / size;
    for (u32 i = 0; i < count / 2; i++) {
        char keep[4];
        char* front = buffer->data + i * size;
        char* back = buffer->data + (count - 1 - i) * size;
        memcpy(keep, front, size);
        memcpy(front, back, size);
        memcpy(back, keep, size);
    }
}
