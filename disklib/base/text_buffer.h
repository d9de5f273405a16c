// Fixed-capacity text buffers over caller storage. They never grow: an append that does not fit
// returns false and leaves the buffer as it was. Content is never terminated implicitly.
#ifndef DISKLIB_BASE_TEXT_BUFFER_H
#define DISKLIB_BASE_TEXT_BUFFER_H

#include "disklib/base/text_encoding.h"

// Sets the three fields (a length above the capacity is clamped to it).
void TextBufferInit(TEXT_BUFFER* buffer, void* storage, u32 length, u32 capacity);
// A tail is a second buffer over the owner's unused capacity: {data + length, 0, capacity -
// length}. Text built in it joins the owner only at the commit, so a failure half-way leaves the
// owner unchanged. The commit adds the tail's length to the owner and re-points the tail at the
// owner's new free space.
void TextBufferInitTail(TEXT_BUFFER* tail, const TEXT_BUFFER* owner);
void TextBufferCommitTail(TEXT_BUFFER* tail, TEXT_BUFFER* owner);
// Exchanges all three fields.
void TextBufferSwap(TEXT_BUFFER* a, TEXT_BUFFER* b);
// Writes the encoding's terminator (1, 2 or 4 zero bytes) after the content without counting it;
// false, nothing written, when it does not fit. The second form is UTF-8.
bool TextBufferTerminate(TEXT_BUFFER* buffer, TEXT_ENCODING enc);
bool TextBufferTerminate(TEXT_BUFFER* buffer);

// length = 0, then copies the view when it fits (else false, buffer left empty).
bool TextBufferAssign(TEXT_BUFFER* buffer, const TEXT_VIEW* view);
// Assign a, then append b (when b does not fit the buffer holds a, and the result is false).
bool TextBufferAssignPair(TEXT_BUFFER* buffer, const TEXT_VIEW* a, const TEXT_VIEW* b);
bool TextBufferAppend(TEXT_BUFFER* buffer, const TEXT_VIEW* view);
bool TextBufferAppendBuffer(TEXT_BUFFER* buffer, const TEXT_BUFFER* other);
// Appends a, then b (when b does not fit a stays appended, and the result is false).
bool TextBufferAppendPair(TEXT_BUFFER* buffer, const TEXT_VIEW* a, const TEXT_VIEW* b);
// The first n bytes of the view; false when the view is shorter than n.
bool TextBufferAppendPrefix(TEXT_BUFFER* buffer, const TEXT_VIEW* view, u32 n);
// The one character that starts at p (its length by the encoding's lead-byte rule).
bool TextBufferAppendChar(TEXT_BUFFER* buffer, const char* p, TEXT_ENCODING enc);
// c widened to the encoding's code unit (1, 2 or 4 bytes, in its byte order).
bool TextBufferAppendAscii(TEXT_BUFFER* buffer, char c, TEXT_ENCODING enc);
// Reverses the order of the code units (bytes, 2-byte or 4-byte units).
void TextBufferReverseUnits(TEXT_BUFFER* buffer, TEXT_ENCODING enc);

// Numbers. width < 0: no width; width 0: nothing at all is appended (true). With a width the
// number is padded on the left to width characters with '0' (zeroPad) or spaces. base 2..36;
// digits above 9 are letters in upper or lower case. All or nothing.
bool TextBufferAppendUnsigned(TEXT_BUFFER* buffer, u32 value, bool zeroPad, i32 width, u32 base,
                              bool upperCase, TEXT_ENCODING enc);
// Decimal, '-' in front of negative values.
bool TextBufferAppendInt(TEXT_BUFFER* buffer, i32 value, TEXT_ENCODING enc);
bool TextBufferAppendU64(TEXT_BUFFER* buffer, u64 value, TEXT_ENCODING enc);
bool TextBufferAppendI64(TEXT_BUFFER* buffer, i64 value, TEXT_ENCODING enc);

#endif
