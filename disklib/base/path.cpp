// Questions about a path: absolute, valid, same root.
#include "disklib/base/path.h"

#include "disklib/base/text_view.h"
#include "disklib/base/text_view_walk.h"

bool PathIsAbsolute(const TEXT_VIEW* path, TEXT_ENCODING enc)
{
    if (path->length == 0 || TextUnitSize(enc) == 0)
        return false;
    TEXT_STEP first = TextStepInView(path, 0, enc);
    const TEXT_VIEW* slash = TextSlash(enc);
    return first.valid &&
           TextCompareChar(path->data, first.length, slash->data, slash->length, false, enc) == 0;
}

bool PathIsValid(const TEXT_VIEW* path, TEXT_ENCODING enc)
{
    if (path->length == 0)
        return true;
    if (TextUnitSize(enc) == 0)
        return false;
    return TextViewFindAny(path, TextForbiddenNameChars(enc), enc) < 0 &&
           TextViewFind(path, TextRootPrefix(enc), enc) < 0;
}

// Paths on this platform hang from the one root '/'.
bool PathSameRoot(const TEXT_VIEW*, const TEXT_VIEW*)
{
    return true;
}
