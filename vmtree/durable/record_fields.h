// The fields of a record's text (record_file.h), as every kind writes them: a line
// "<word> <n> <m> ...\n" of decimal numbers, each "0" or without a leading zero (one text per
// value), and a field of n bytes followed by "\n". Each reader reads at *at and moves *at past
// what it read; false when the text there is not that.
#ifndef VMTREE_DURABLE_RECORD_FIELDS_H
#define VMTREE_DURABLE_RECORD_FIELDS_H

#include <cstddef>
#include <string>

#include "disklib/base/types.h"

// "<word> <numbers[0]> ... <numbers[count - 1]>\n"; false too for a number past 64 bits.
bool ReadNumbersLine(const std::string& text, size_t* at, const char* word, u64* numbers,
                     size_t count);
// n bytes and the "\n" after them.
bool ReadBytesField(const std::string& text, size_t* at, u64 n, std::string* bytes);

#endif
