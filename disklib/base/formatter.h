// A small printf-like formatter that writes any TEXT_ENCODING and takes every text argument
// together with its own encoding, so one call can mix UTF-8 keywords and Shift_JIS values.
#ifndef DISKLIB_BASE_FORMATTER_H
#define DISKLIB_BASE_FORMATTER_H

#include "disklib/base/text_encoding.h"

// Appends the formatted text to out and terminates it in outEnc (terminator not counted).
// The format is a terminated string in formatEnc. Conversions:
//   %d %i  int, signed decimal (flags and width ignored)
//   %u     unsigned int, decimal          %x %X  unsigned int, hexadecimal
//   %w     i64, signed decimal
//   %s     const char* (terminated), then int encoding of that string
//   %t     TEXT_VIEW by value, then int encoding of the view
//   %%     one '%'
// %u, %x and %X take an optional "0" flag (pad with '0') and a decimal width.
// False when the format is malformed, a text does not convert or the output does not fit; out
// then keeps what was appended before the failure.
bool TextPrint(TEXT_BUFFER* out, TEXT_ENCODING outEnc, const char* format,
               TEXT_ENCODING formatEnc, ...);
// Copies a UTF-8 format into out (at most outSize bytes with the terminator) with every "%w"
// turned into "ll", for the platform's printf family. False when it does not fit or the format is
// malformed.
bool TextTranslateFormat(const char* format, char* out, u32 outSize);

#endif
