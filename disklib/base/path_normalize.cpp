// Normalising a path: "." and ".." components taken out.
#include "disklib/base/path.h"

#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

// The components kept so far, written separated by '/' into a tail of the output. Only the
// leading ones can be "..": a ".." is kept only when nothing before it can be removed.
struct KEPT_COMPONENTS {
    TEXT_BUFFER text;
    u32 count;
    u32 parents;  // leading ".." among them
};

static bool KeepComponent(KEPT_COMPONENTS* kept, const TEXT_VIEW* component, TEXT_ENCODING enc)
{
    if (kept->count > 0 && !TextBufferAppend(&kept->text, TextSlash(enc)))
        return false;
    if (!TextBufferAppend(&kept->text, component))
        return false;
    kept->count++;
    return true;
}

static void DropLastComponent(KEPT_COMPONENTS* kept, TEXT_ENCODING enc)
{
    TEXT_VIEW written;
    TextBufferView(&kept->text, &written);
    i32 slash = TextViewFindLastChar(&written, TextSlashChar(enc), enc);
    kept->text.length = kept->count > 1 && slash >= 0 ? (u32)slash : 0;
    kept->count--;
}

// Applies one component; false when ".." climbs above the root or the output is full.
static bool ApplyComponent(KEPT_COMPONENTS* kept, const TEXT_VIEW* component, bool rooted,
                           TEXT_ENCODING enc)
{
    if (TextViewCompareWhole(component, TextDot(enc), enc) == 0)
        return true;
    if (TextViewCompareWhole(component, TextDotDot(enc), enc) != 0)
        return KeepComponent(kept, component, enc);
    if (kept->count > kept->parents) {
        DropLastComponent(kept, enc);
        return true;
    }
    if (rooted)
        return false;
    if (!KeepComponent(kept, component, enc))
        return false;
    kept->parents++;
    return true;
}

// Repeated separators count as one, as the system reads them: an empty component between two
// '/' is passed over (so a relative path never gains a root, and ".." never cancels nothing).
// Only the empty component after a final '/' is kept, so that '/' stays, while a final "." or
// ".." leaves no '/' behind.
bool PathNormalize(const TEXT_VIEW* path, TEXT_BUFFER* out, TEXT_ENCODING enc)
{
    if (TextUnitSize(enc) == 0)
        return false;
    TEXT_VIEW rest = *path;
    u32 before = out->length;
    bool rooted = PathIsAbsolute(&rest, enc);
    if (rooted) {
        if (!TextBufferAppend(out, TextSlash(enc)))
            return false;
        TextViewSkip(&rest, TextSlash(enc)->length);
    }
    KEPT_COMPONENTS kept;
    TextBufferInitTail(&kept.text, out);
    kept.count = 0;
    kept.parents = 0;
    for (;;) {
        i32 slash = TextViewFindChar(&rest, TextSlashChar(enc), enc);
        TEXT_VIEW component;
        TextViewSplitAt(&rest, slash < 0 ? rest.length : (u32)slash, &component, NULL);
        bool repeatedSeparator = component.length == 0 && slash >= 0;
        if (!repeatedSeparator && !ApplyComponent(&kept, &component, rooted, enc)) {
            out->length = before;
            return false;
        }
        if (slash < 0)
            break;
        TextViewSkip(&rest, (u32)slash + TextSlash(enc)->length);
    }
    TextBufferCommitTail(&kept.text, out);
    return true;
}
