// Placeholder bodies until the real ones land.
#include "disklib/base/formatter.h"
#include <cstdarg>

bool TextPrint(TEXT_BUFFER*, TEXT_ENCODING, const char*, TEXT_ENCODING, ...) { return false; }
bool TextTranslateFormat(const char*, char*, u32) { return false; }
