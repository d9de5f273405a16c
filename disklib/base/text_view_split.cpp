// Splitting a path into its folder, base name and extension.
#include "disklib/base/text_view.h"

#include "disklib/base/text_view_walk.h"

// Cuts the view around the character at pos (not part of either side); pos < 0: all left.
static void CutAround(const TEXT_VIEW* view, i32 pos, TEXT_VIEW* left, TEXT_VIEW* right,
                      TEXT_ENCODING enc)
{
    // With no cut character, the whole view goes left and right is empty at its end. A name
    // without '.' thus gets an empty extension located at the name's end.
    if (pos < 0) {
        *left = *view;
        right->data = view->data + view->length;
        right->length = 0;
        return;
    }
    u32 cut = (u32)pos;
    // The width of the cut character is skipped on the right, so the character belongs to neither
    // side. For example, "disk.vmdk" gives dot 4: left "disk", right "vmdk"; ".x" gives an empty
    // base, and "a." gives an empty extension.
    u32 width = TextStepInView(view, cut, enc).length;
    TextViewSplitAt(view, cut, left, right);
    TextViewSkip(right, width);
}

void TextViewSplitPath(const TEXT_VIEW* path, TEXT_VIEW* folder, TEXT_VIEW* name,
                       TEXT_ENCODING enc)
{
    TEXT_VIEW whole = *path;
    // An unknown encoding finds no slash, so the folder is empty and the name is the whole path.
    i32 slash = TextUnitSize(enc) == 0 ? -1 : TextViewFindLastChar(&whole, TextSlashChar(enc), enc);
    u32 cut = 0;
    if (slash >= 0)
        cut = (u32)slash + TextStepInView(&whole, (u32)slash, enc).length;
    TextViewSplitAt(&whole, cut, folder, name);
}

void TextViewSplitFileName(const TEXT_VIEW* path, TEXT_VIEW* folder, TEXT_VIEW* base,
                           TEXT_VIEW* extension, TEXT_ENCODING enc)
{
    TEXT_VIEW name;
    TextViewSplitPath(path, folder, &name, enc);
    // The dot is searched only in the name, so dots in folder names never split the extension.
    i32 dot = TextUnitSize(enc) == 0 ? -1 : TextViewFindLastChar(&name, TextDot(enc)->data, enc);
    TEXT_VIEW left;
    TEXT_VIEW right;
    CutAround(&name, dot, &left, &right, enc);
    if (base != NULL)
        *base = left;
    if (extension != NULL)
        *extension = right;
}

void TextViewSplitFileName(const TEXT_VIEW* path, TEXT_VIEW* folder, TEXT_VIEW* base,
                           TEXT_VIEW* extension)
{
    // The overload without an encoding reads the path as UTF-8.
    TextViewSplitFileName(path, folder, base, extension, TEXT_ENC_UTF8);
}
