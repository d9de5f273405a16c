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

// Takes the next component off the front of rest. Empty components (repeated '/') and "."
// folders name no folder of their own, as the system reads a path, and are passed over.
// *isFolder when a '/' follows the component; the last component (a file name, or nothing
// after a final '/') is not a folder.
static void NextComponent(TEXT_VIEW* rest, TEXT_VIEW* component, bool* isFolder,
                          TEXT_ENCODING enc)
{
    for (;;) {
        i32 slash = TextViewFindChar(rest, TextSlashChar(enc), enc);
        if (slash < 0) {
            *component = *rest;
            TextViewSkip(rest, rest->length);
            *isFolder = false;
            return;
        }
        TextViewSplitAt(rest, (u32)slash, component, NULL);
        TextViewSkip(rest, (u32)slash + TextSlash(enc)->length);
        if (component->length > 0 && TextViewCompareWhole(component, TextDot(enc), enc) != 0) {
            *isFolder = true;
            return;
        }
    }
}

// Steps base and target past the folders they share; the base's last component (its file
// name, or nothing after a final '/') never counts as shared.
static void SkipCommonFolders(TEXT_VIEW* base, TEXT_VIEW* target, TEXT_ENCODING enc)
{
    for (;;) {
        TEXT_VIEW baseRest = *base;
        TEXT_VIEW targetRest = *target;
        TEXT_VIEW baseFolder;
        TEXT_VIEW targetFolder;
        bool baseIsFolder;
        bool targetIsFolder;
        NextComponent(&baseRest, &baseFolder, &baseIsFolder, enc);
        if (!baseIsFolder)
            return;
        NextComponent(&targetRest, &targetFolder, &targetIsFolder, enc);
        if (!targetIsFolder || TextViewCompareWhole(&baseFolder, &targetFolder, enc) != 0)
            return;
        *base = baseRest;
        *target = targetRest;
    }
}

// One ".." for every folder of the base not shared with the target.
static bool AppendClimbs(TEXT_BUFFER* out, TEXT_VIEW base, TEXT_ENCODING enc)
{
    for (;;) {
        TEXT_VIEW folder;
        bool isFolder;
        NextComponent(&base, &folder, &isFolder, enc);
        if (!isFolder)
            return true;
        if (!TextBufferAppendPair(out, TextDotDot(enc), TextSlash(enc)))
            return false;
    }
}

// The rest of the target with its components joined by single '/' (a final '/' kept).
static bool AppendTarget(TEXT_BUFFER* out, TEXT_VIEW target, TEXT_ENCODING enc)
{
    for (;;) {
        TEXT_VIEW component;
        bool isFolder;
        NextComponent(&target, &component, &isFolder, enc);
        if (!TextBufferAppend(out, &component))
            return false;
        if (!isFolder)
            return true;
        if (!TextBufferAppend(out, TextSlash(enc)))
            return false;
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
    if (AppendClimbs(out, baseRest, enc) && AppendTarget(out, targetRest, enc))
        return true;
    out->length = 0;
    return false;
}
