// The relative form of a path against the folder of another.
#include "disklib/base/path.h"

#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/base/text_view_walk.h"

static void SkipFirstChar(TEXT_VIEW* path, TEXT_ENCODING enc)
{
    if (path->length > 0)
        TextViewSkip(path, TextStepInView(path, 0, enc).length);
}

// Steps base and target past the folders they share; the base's last component (its file
// name, or nothing after a final '/') never counts as shared.
static void SkipCommonFolders(TEXT_VIEW* base, TEXT_VIEW* target, TEXT_ENCODING enc)
{
    const char* slash = TextSlashChar(enc);
    u32 slashLength = TextSlash(enc)->length;
    for (;;) {
        i32 baseEnd = TextViewFindChar(base, slash, enc);
        if (baseEnd < 0)
            return;
        i32 targetEnd = TextViewFindChar(target, slash, enc);
        if (targetEnd < 0 || targetEnd != baseEnd)
            return;
        TEXT_VIEW baseFolder = {base->data, (u32)baseEnd};
        TEXT_VIEW targetFolder = {target->data, (u32)targetEnd};
        if (TextViewCompareWhole(&baseFolder, &targetFolder, enc) != 0)
            return;
        TextViewSkip(base, (u32)baseEnd + slashLength);
        TextViewSkip(target, (u32)targetEnd + slashLength);
    }
}

// One ".." for every folder of the base not shared with the target.
static bool AppendClimbs(TEXT_BUFFER* out, TEXT_VIEW base, TEXT_ENCODING enc)
{
    for (;;) {
        i32 slash = TextViewFindChar(&base, TextSlashChar(enc), enc);
        if (slash < 0)
            return true;
        if (!TextBufferAppendPair(out, TextDotDot(enc), TextSlash(enc)))
            return false;
        TextViewSkip(&base, (u32)slash + TextSlash(enc)->length);
    }
}

bool PathMakeRelative(const TEXT_VIEW* base, const TEXT_VIEW* target, TEXT_BUFFER* out,
                      TEXT_ENCODING enc)
{
    if (TextUnitSize(enc) == 0)
        return false;
    TEXT_VIEW baseRest = *base;
    TEXT_VIEW targetRest = *target;
    out->length = 0;
    // Both are absolute: their roots are the same '/'.
    SkipFirstChar(&baseRest, enc);
    SkipFirstChar(&targetRest, enc);
    SkipCommonFolders(&baseRest, &targetRest, enc);
    if (AppendClimbs(out, baseRest, enc) && TextBufferAppend(out, &targetRest))
        return true;
    out->length = 0;
    return false;
}
