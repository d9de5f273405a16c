// Views over text that belongs to someone else, and their comparison.
#include "disklib/base/text_view.h"

#include "disklib/base/text_view_walk.h"

void TextViewClear(TEXT_VIEW* view)
{
    view->data = NULL;
    view->length = 0;
}

// Scans code unit by code unit for the terminator rather than character by character: a lead
// byte of a cut-off character in a damaged string would otherwise carry the walk over the
// terminator. On valid text both find the same position, as no valid character holds a zero
// unit other than the terminator itself.
TEXT_VIEW* TextViewFromString(TEXT_VIEW* out, const char* string, TEXT_ENCODING enc)
{
    out->data = string;
    out->length = 0;
    u32 unit = TextUnitSize(enc);
    if (string == NULL || unit == 0)
        return out;
    u32 length = 0;
    while (!TextIsTerminator(string + length, enc))
        length += unit;
    out->length = length;
    return out;
}

TEXT_VIEW* TextViewFromString(TEXT_VIEW* out, const char* string)
{
    return TextViewFromString(out, string, TEXT_ENC_UTF8);
}

void TextViewSkip(TEXT_VIEW* view, u32 n)
{
    if (n > view->length)
        n = view->length;
    view->data += n;
    view->length -= n;
}

void TextViewSplitAt(const TEXT_VIEW* view, u32 position, TEXT_VIEW* left, TEXT_VIEW* right)
{
    TEXT_VIEW whole = *view;
    if (position > whole.length)
        position = whole.length;
    if (left != NULL) {
        left->data = whole.data;
        left->length = position;
    }
    if (right != NULL) {
        right->data = whole.data + position;
        right->length = whole.length - position;
    }
}

void TextBufferView(const TEXT_BUFFER* buffer, TEXT_VIEW* out)
{
    out->data = buffer->data;
    out->length = buffer->length;
}

// The end rules shared by the character and the byte comparison: 2 means "go on".
static int CompareEnds(u32 pos, u32 aLength, u32 bLength, u32 maxLength)
{
    if (pos >= maxLength)
        return 0;
    if (pos >= aLength)
        return pos < bLength ? -1 : 0;
    if (pos >= bLength)
        return 1;
    return 2;
}

static int CompareBytesFrom(const TEXT_VIEW* a, const TEXT_VIEW* b, u32 pos, u32 maxLength)
{
    for (;; pos++) {
        int end = CompareEnds(pos, a->length, b->length, maxLength);
        if (end != 2)
            return end;
        u8 x = (u8)a->data[pos];
        u8 y = (u8)b->data[pos];
        if (x != y)
            return x < y ? -1 : 1;
    }
}

// Characters are validated only within the bytes both the view and maxLength allow, so a
// comparison never reads past the end of either view.
int TextViewCompare(const TEXT_VIEW* a, const TEXT_VIEW* b, u32 maxLength, bool foldCase,
                    TEXT_ENCODING enc)
{
    u32 aLimit = a->length < maxLength ? a->length : maxLength;
    u32 bLimit = b->length < maxLength ? b->length : maxLength;
    u32 pos = 0;
    for (;;) {
        int end = CompareEnds(pos, a->length, b->length, maxLength);
        if (end != 2)
            return end;
        u32 aChar = 0;
        u32 bChar = 0;
        if (TextUnitSize(enc) == 0 || !TextValidateChar(a->data + pos, aLimit - pos, &aChar, enc) ||
            !TextValidateChar(b->data + pos, bLimit - pos, &bChar, enc))
            return CompareBytesFrom(a, b, pos, maxLength);
        int r = TextCompareChar(a->data + pos, aChar, b->data + pos, bChar, foldCase, enc);
        if (r != 0)
            return r;
        if (aChar != bChar)  // equal characters of unequal length: only bytes can tell them
            return CompareBytesFrom(a, b, pos, maxLength);
        pos += aChar;
    }
}

int TextViewCompare(const TEXT_VIEW* a, const TEXT_VIEW* b, u32 maxLength, bool foldCase)
{
    return TextViewCompare(a, b, maxLength, foldCase, TEXT_ENC_UTF8);
}

int TextViewEqualsAscii(const TEXT_VIEW* view, const char* string, u32 maxLength, bool foldCase,
                        TEXT_ENCODING enc)
{
    TEXT_VIEW other;
    TextViewFromString(&other, string, enc);
    return TextViewCompare(view, &other, maxLength, foldCase, enc);
}

int TextViewEqualsAscii(const TEXT_VIEW* view, const char* string, u32 maxLength, bool foldCase)
{
    return TextViewEqualsAscii(view, string, maxLength, foldCase, TEXT_ENC_UTF8);
}

int TextViewCompareWhole(const TEXT_VIEW* a, const TEXT_VIEW* b, TEXT_ENCODING enc)
{
    return TextViewCompare(a, b, 0xFFFFFFFFu, false, enc);
}
