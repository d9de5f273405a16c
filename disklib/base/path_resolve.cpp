// Resolving a path against the folder of a base path, across encodings.
#include "disklib/base/path.h"

#include "disklib/base/text_view.h"

bool PathResolve(const TEXT_VIEW* path, const TEXT_VIEW* base, TEXT_BUFFER* work,
                 TEXT_BUFFER* result, TEXT_ENCODING enc)
{
    return PathResolveConvert(path, enc, base, enc, work, result, enc);
}

// The text to normalise: a relative path joined to the base's folder in work, an absolute one
// as it is (or converted into work).
static bool JoinForResolve(const TEXT_VIEW* path, TEXT_ENCODING pathEnc, const TEXT_VIEW* base,
                           TEXT_ENCODING baseEnc, TEXT_BUFFER* work, TEXT_ENCODING outEnc,
                           TEXT_VIEW* joined)
{
    if (!PathIsAbsolute(path, pathEnc)) {
        TEXT_VIEW folder;
        TextViewSplitPath(base, &folder, NULL, baseEnc);
        if (TextConvert(&folder, baseEnc, work, outEnc) < 0 ||
            TextConvert(path, pathEnc, work, outEnc) < 0)
            return false;
        TextBufferView(work, joined);
        return true;
    }
    if (pathEnc == outEnc) {
        *joined = *path;
        return true;
    }
    if (TextConvert(path, pathEnc, work, outEnc) < 0)
        return false;
    TextBufferView(work, joined);
    return true;
}

bool PathResolveConvert(const TEXT_VIEW* path, TEXT_ENCODING pathEnc, const TEXT_VIEW* base,
                        TEXT_ENCODING baseEnc, TEXT_BUFFER* work, TEXT_BUFFER* result,
                        TEXT_ENCODING outEnc)
{
    work->length = 0;
    result->length = 0;
    TEXT_VIEW joined;
    bool ok = JoinForResolve(path, pathEnc, base, baseEnc, work, outEnc, &joined) &&
              PathNormalize(&joined, result, outEnc);
    work->length = 0;
    return ok;
}
