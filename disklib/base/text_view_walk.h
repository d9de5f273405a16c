// One step of a character walk over counted text, shared by the text, path and formatter code.
// A walk never reads past the end of its text: the character is validated against the bytes
// left, and what is not a whole valid character is stepped over one code unit at a time.
#ifndef DISKLIB_BASE_TEXT_VIEW_WALK_H
#define DISKLIB_BASE_TEXT_VIEW_WALK_H

#include "disklib/base/text_encoding.h"

struct TEXT_STEP {
    u32 length;  // bytes to advance: the character, or one code unit (at most the bytes left)
    bool valid;  // a whole valid character; an invalid step equals no character
};

// The step at p with left > 0 bytes remaining. An unknown encoding id gives one invalid step
// over everything left, so every walk ends.
inline TEXT_STEP TextStepAt(const char* p, u32 left, TEXT_ENCODING enc)
{
    TEXT_STEP step = {left, false};
    u32 unit = TextUnitSize(enc);
    if (unit == 0)
        return step;
    u32 length = 0;
    if (TextValidateChar(p, left, &length, enc) && length > 0 && length <= left) {
        step.length = length;
        step.valid = true;
    } else {
        step.length = unit < left ? unit : left;
    }
    return step;
}

// The step at byte position pos of the view (pos < view->length).
inline TEXT_STEP TextStepInView(const TEXT_VIEW* view, u32 pos, TEXT_ENCODING enc)
{
    return TextStepAt(view->data + pos, view->length - pos, enc);
}

#endif
