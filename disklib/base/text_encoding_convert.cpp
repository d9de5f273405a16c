// Placeholder conversions.
#include "disklib/base/text_encoding.h"

i32 TextConvertByChars(const TEXT_VIEW*, TEXT_BUFFER*, CHAR_CONVERTER) { return -1; }
i32 TextConvert(const TEXT_VIEW*, TEXT_ENCODING, TEXT_BUFFER*, TEXT_ENCODING) { return -1; }
bool TextConvertToNewString(TEXT_VIEW*, TEXT_ENCODING, const TEXT_VIEW*, TEXT_ENCODING) { return false; }
