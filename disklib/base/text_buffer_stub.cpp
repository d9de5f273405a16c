// Placeholder bodies until the real ones land.
#include "disklib/base/text_buffer.h"
#include <cstdarg>

// Does nothing with its arguments, so a buffer passed in keeps whatever fields it held before.
void TextBufferInit(TEXT_BUFFER*, void*, u32, u32) {  }
void TextBufferInitTail(TEXT_BUFFER*, const TEXT_BUFFER*) {  }
void TextBufferCommitTail(TEXT_BUFFER*, TEXT_BUFFER*) {  }
void TextBufferSwap(TEXT_BUFFER*, TEXT_BUFFER*) {  }
// Returns false without writing, so a caller that tests the result takes its not-written path for
// every encoding.
bool TextBufferTerminate(TEXT_BUFFER*, TEXT_ENCODING) { return false; }
bool TextBufferTerminate(TEXT_BUFFER*) { return false; }
// Every assign and append form here answers false and leaves the buffer and the views as they
// were.
bool TextBufferAssign(TEXT_BUFFER*, const TEXT_VIEW*) { return false; }
bool TextBufferAssignPair(TEXT_BUFFER*, const TEXT_VIEW*, const TEXT_VIEW*) { return false; }
bool TextBufferAppend(TEXT_BUFFER*, const TEXT_VIEW*) { return false; }
bool TextBufferAppendBuffer(TEXT_BUFFER*, const TEXT_BUFFER*) { return false; }
bool TextBufferAppendPair(TEXT_BUFFER*, const TEXT_VIEW*, const TEXT_VIEW*) { return false; }
bool TextBufferAppendPrefix(TEXT_BUFFER*, const TEXT_VIEW*, u32) { return false; }
bool TextBufferAppendChar(TEXT_BUFFER*, const char*, TEXT_ENCODING) { return false; }
bool TextBufferAppendAscii(TEXT_BUFFER*, char, TEXT_ENCODING) { return false; }
void TextBufferReverseUnits(TEXT_BUFFER*, TEXT_ENCODING) {  }
// The number forms return false for every width, base and value, without touching the buffer.
bool TextBufferAppendUnsigned(TEXT_BUFFER*, u32, bool, i32, u32, bool, TEXT_ENCODING) { return false; }
bool TextBufferAppendInt(TEXT_BUFFER*, i32, TEXT_ENCODING) { return false; }
bool TextBufferAppendU64(TEXT_BUFFER*, u64, TEXT_ENCODING) { return false; }
bool TextBufferAppendI64(TEXT_BUFFER*, i64, TEXT_ENCODING) { return false; }
