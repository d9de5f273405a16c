// Placeholder codecs.
#include "disklib/base/text_encoding.h"

int SjisToUnicode(const char*, u16*) { return -1; }
int UnicodeToSjis(u16, u8*) { return -1; }
int EucJpToUnicode(const char*, u16*) { return -1; }
int UnicodeToEucJp(u16, u8*) { return -1; }
int SjisToEucJpChar(const char*, u8*, u32*) { return -1; }
int EucJpToSjisChar(const char*, u8*, u32*) { return -1; }
int Utf8DecodeChar(const char*, u32*) { return -1; }
int Utf8EncodeChar(u32, u8*) { return -1; }
int Utf16DecodeChar(const char*, bool, u32*) { return -1; }
void TextStoreUnit16(u16, u8*, bool) {}
void TextStoreUnit32(u32, u8*, bool) {}
