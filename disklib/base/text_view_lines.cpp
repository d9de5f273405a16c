// Splitting text into lines and tokens, and trimming blanks.
#include "disklib/base/text_view.h"

#include "disklib/base/text_view_walk.h"

static TEXT_VIEW EmptyViewAtEnd(const TEXT_VIEW* view)
{
    // The empty view sits just past the last byte rather than at NULL, so a caller that keeps
    // walking from rest stays inside the same text.
    TEXT_VIEW empty = {view->data + view->length, 0};
    return empty;
}

// True when the character at pos is the one character of `character` (a one-character view).
static bool CharAtIs(const TEXT_VIEW* view, u32 pos, const TEXT_VIEW* character, TEXT_ENCODING enc)
{
    // The end position holds no character, and TextStepInView may only be asked about positions
    // below the length.
    if (pos >= view->length)
        return false;
    TEXT_STEP step = TextStepInView(view, pos, enc);
    // An invalid or cut-off step is never the asked-for character, so a stray code unit cannot
    // pass for CR or LF.
    return step.valid && TextCompareChar(view->data + pos, step.length, character->data,
                                         character->length, false, enc) == 0;
}

bool TextViewNextLine(const TEXT_VIEW* view, TEXT_VIEW* line, TEXT_VIEW* rest, TEXT_ENCODING enc)
{
    TEXT_VIEW text = *view;
    // An unknown encoding has no line breaks to look for, so the whole text is one last line.
    if (TextUnitSize(enc) == 0) {
        *line = text;
        *rest = EmptyViewAtEnd(&text);
        return false;
    }
    i32 found = TextViewFindAny(&text, TextLineBreaks(enc), enc);
    if (found < 0) {
        *line = text;
        *rest = EmptyViewAtEnd(&text);
        return false;
    }
    u32 pos = (u32)found;
    // end first skips just the break character found; a following LF is added only when that
    // character was CR.
    u32 end = pos + TextStepInView(&text, pos, enc).length;
    // CR LF is one break, but LF CR is two, and a lone CR also ends a line. For example,
    // "ab\r\ncd" in UTF-8 gives found 2, end 3, then LF at 3 makes end 4: line "ab", rest "cd",
    // true.
    if (CharAtIs(&text, pos, TextCr(enc), enc) && CharAtIs(&text, end, TextLf(enc), enc))
        end += TextStepInView(&text, end, enc).length;
    line->data = text.data;
    line->length = pos;
    rest->data = text.data + end;
    rest->length = text.length - end;
    // A break that ends the text leaves rest empty and returns false, so "ab\n" ends exactly like
    // "ab" and no empty last line is reported.
    return rest->length != 0;
}

bool TextViewNextToken(const TEXT_VIEW* view, TEXT_VIEW* token, TEXT_VIEW* rest, bool* onlyBlanks,
                       TEXT_ENCODING enc)
{
    TEXT_VIEW text = *view;
    // An unknown encoding fails with token, rest and *onlyBlanks left as they were.
    if (TextUnitSize(enc) == 0)
        return false;
    const TEXT_VIEW* blanks = TextBlanks(enc);
    i32 start = TextViewFindNotAny(&text, blanks, enc);
    if (start < 0) {
        *token = EmptyViewAtEnd(&text);
        *rest = *token;
        if (onlyBlanks != NULL)
            *onlyBlanks = true;
        return true;
    }
    TextViewSkip(&text, (u32)start);

    char quoteStorage[4];
    TEXT_VIEW quote;
    // quote is the double quote written in enc, held in quoteStorage, so it compares correctly
    // against wide text too.
    TextViewFromAscii(&quote, quoteStorage, "\"", enc);
    TEXT_VIEW found;
    TEXT_VIEW after;
    if (CharAtIs(&text, 0, &quote, enc)) {
        TextViewSkip(&text, quote.length);
        // There are no escapes, so the first quote after the opening one closes the token. For
        // example, "\"a b\" c" gives token "a b" and rest " c".
        i32 close = TextViewFindChar(&text, quote.data, enc);
        if (close < 0)
            return false;
        TextViewSplitAt(&text, (u32)close, &found, &after);
        // Rest starts right after the closing quote with no blank required, so "\"a\"b" gives
        // token "a" and rest "b".
        TextViewSkip(&after, quote.length);
    } else {
        i32 stop = -1;
        // The blank search gives up at a quote; a quote met before any blank leaves blank at -1
        // and stop at its offset.
        i32 blank = TextViewFindAnyUntil(&text, blanks, &quote, enc, &stop);
        if (blank < 0 && stop >= 0)
            return false;
        // With neither blank nor quote, the token runs to the end and rest is empty at the end.
        TextViewSplitAt(&text, blank < 0 ? text.length : (u32)blank, &found, &after);
    }
    *token = found;
    *rest = after;
    if (onlyBlanks != NULL)
        *onlyBlanks = false;
    return true;
}

bool TextViewNextToken(const TEXT_VIEW* view, TEXT_VIEW* token, TEXT_VIEW* rest, bool* onlyBlanks)
{
    return TextViewNextToken(view, token, rest, onlyBlanks, TEXT_ENC_UTF8);
}

void TextViewTrim(const TEXT_VIEW* view, TEXT_VIEW* out, TEXT_ENCODING enc)
{
    TEXT_VIEW text = *view;
    // An unknown encoding is treated as if the text were all blanks.
    i32 first = TextUnitSize(enc) == 0 ? -1 : TextViewFindNotAny(&text, TextBlanks(enc), enc);
    if (first < 0) {
        // Unlike the token and line cuts, an all-blank text trims to an empty view at its start.
        out->data = text.data;
        out->length = 0;
        return;
    }
    // A non-blank exists because first was found, so the cast cannot see -1.
    u32 last = (u32)TextViewFindLastAny(&text, TextBlanks(enc), false, enc);
    // end takes in the whole last non-blank character. For example, "  ab " in UTF-8 gives first
    // 2, last 3, end 4: out "ab".
    u32 end = last + TextStepInView(&text, last, enc).length;
    out->data = text.data + first;
    out->length = end - (u32)first;
}
