// Reading text line by line: from a stream, and from a UTF-8 buffer with its breaks kept.
#ifndef VMTREE_SUPPORT_TEXT_LINES_H
#define VMTREE_SUPPORT_TEXT_LINES_H

#include <istream>
#include <string>
#include <vector>

#include "disklib/base/types.h"

// std::getline, then one trailing '\r' dropped, so LF and CR LF files read alike.
// Returns the stream so that a loop can test it.
std::istream& GetLine(std::istream& in, std::string& line);

// Splits the text before the buffer's first zero byte (the whole buffer when it holds none)
// at CR LF, lone CR or lone LF into lines that keep their own break, so that joining them
// gives the text back. A final break adds no empty line; an empty text gives one empty line.
// False, lines untouched, when an invalid UTF-8 character comes before the first zero byte.
bool SplitMultiString(const char* data, u32 length, std::vector<std::string>& lines);

#endif
