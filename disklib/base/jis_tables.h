// The generated JIS X 0208 / JIS X 0212 tables (jis_tables_data.cpp); read only through
// the range-checked look-ups declared in text_encoding.h.
#ifndef DISKLIB_BASE_JIS_TABLES_H
#define DISKLIB_BASE_JIS_TABLES_H

#include "disklib/base/types.h"

// 94 rows x 94 cells, row and cell bytes 0x21-0x7E.
enum { JIS_TABLE_SIZE = 94 * 94 };

extern const u16 JIS0208_TO_UNICODE[JIS_TABLE_SIZE];
extern const u16 JIS0212_TO_UNICODE[JIS_TABLE_SIZE];
// Indexed by the high byte of a BMP code point: NULL, or 256 JIS codes by the low byte.
extern const u16* const UNICODE_TO_JIS0208[256];
extern const u16* const UNICODE_TO_JIS0212[256];

#endif
