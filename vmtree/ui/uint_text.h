// Reading the unsigned decimal number that a dialog's number field holds, without a display.
#ifndef VMTREE_UI_UINT_TEXT_H
#define VMTREE_UI_UINT_TEXT_H

#include <string>

// Reads the decimal number at the start of text (blanks around it ignored, an optional '+',
// then at least one digit; anything after the digits is ignored). The number is stored into
// value when it fits in 32 bits, even when it is then refused for its range; value keeps its
// old content when the text holds no number, starts with '-', or the number does not fit.
// True when a number was stored that is not 0xFFFFFFFF and lies in [minimum, maximum].
bool ParseUIntText(const std::string& text, unsigned minimum, unsigned maximum, unsigned* value);

#endif
