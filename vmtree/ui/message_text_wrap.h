// Breaking a box's text into lines no wider than the screen allows: a long path or word in
// a text would otherwise make the box wider than the screen.
#ifndef VMTREE_UI_MESSAGE_TEXT_WRAP_H
#define VMTREE_UI_MESSAGE_TEXT_WRAP_H

#include <fx.h>

#include <functional>

// The width in pixels that a line of text takes.
typedef std::function<FXint(const FXString&)> TEXT_MEASURE;

// text (UTF-8, lines ending in LF) with a LF put in wherever a line is wider than maxWidth:
// after the last "/" or space that keeps the line within it, else before the first character
// that does not fit (a line keeps at least one character). Nothing else is changed: taking
// out the LFs put in gives the text back.
FXString WrapTextToWidth(const FXString& text, FXint maxWidth, const TEXT_MEASURE& measure);

#endif
