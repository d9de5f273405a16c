// Searching views for characters, texts and members of character sets.
#include "disklib/base/text_view.h"

#include "disklib/base/text_view_walk.h"

// The length of the character that a search is given as raw bytes; 0 when it cannot start one.
static u32 SearchedCharLength(const char* character, TEXT_ENCODING enc)
{
    // A NULL character or unknown encoding gives length 0, which makes both character searches
    // answer -1.
    if (character == NULL || TextUnitSize(enc) == 0)
        return 0;
    return TextCharLengthAt(character, enc);
}

static bool StepEquals(const TEXT_VIEW* view, u32 pos, TEXT_STEP step, const char* character,
                       u32 characterLength, TEXT_ENCODING enc)
{
    // An invalid step never equals the searched character, even when its bytes match.
    return step.valid &&
           TextCompareChar(view->data + pos, step.length, character, characterLength, false, enc) == 0;
}

i32 TextViewFindChar(const TEXT_VIEW* view, const char* character, TEXT_ENCODING enc)
{
    u32 characterLength = SearchedCharLength(character, enc);
    if (characterLength == 0)
        return -1;
    // The walk only stops on character boundaries, so bytes inside a longer character are never
    // reported as a match.
    for (u32 pos = 0; pos < view->length;) {
        TEXT_STEP step = TextStepInView(view, pos, enc);
        if (StepEquals(view, pos, step, character, characterLength, enc))
            return (i32)pos;
        pos += step.length;
    }
    return -1;
}

i32 TextViewFindLastChar(const TEXT_VIEW* view, const char* character, TEXT_ENCODING enc)
{
    u32 characterLength = SearchedCharLength(character, enc);
    i32 last = -1;
    if (characterLength == 0)
        return -1;
    // The whole view is walked forward and each match overwrites last, since a multi-byte text
    // cannot be stepped backwards.
    for (u32 pos = 0; pos < view->length;) {
        TEXT_STEP step = TextStepInView(view, pos, enc);
        if (StepEquals(view, pos, step, character, characterLength, enc))
            last = (i32)pos;
        pos += step.length;
    }
    return last;
}

i32 TextViewFind(const TEXT_VIEW* view, const TEXT_VIEW* needle, TEXT_ENCODING enc)
{
    // An empty needle is found at 0 even in an empty view.
    if (needle->length == 0)
        return 0;
    // Its first character is searched for by itself, so it must be whole and valid.
    if (!TextStepInView(needle, 0, enc).valid)
        return -1;
    u32 pos = 0;
    // pos never passes the length, so the subtraction cannot wrap; the loop ends once fewer bytes
    // remain than the needle holds.
    while (view->length - pos >= needle->length) {
        TEXT_VIEW rest = {view->data + pos, view->length - pos};
        // This jumps to the next place where the needle's first character occurs.
        i32 found = TextViewFindChar(&rest, needle->data, enc);
        if (found < 0)
            return -1;
        pos += (u32)found;
        TEXT_VIEW candidate = {view->data + pos, view->length - pos};
        // The comparison is limited to the needle's length, so any candidate that starts with the
        // needle matches. For example, in "xabab" with needle "ab", 'a' is found at 1 and "abab"
        // matches over two bytes: 1.
        if (TextViewCompare(&candidate, needle, needle->length, false, enc) == 0)
            return (i32)pos;
        // Only the candidate's first character is stepped over, so overlapping matches are still
        // found: "aaab" with needle "aab" fails at 0 and matches at 1.
        pos += TextStepInView(view, pos, enc).length;
    }
    return -1;
}

// Whether the character equals a member of the set; *index = the member's position counted in
// characters (steps).
static bool FindInSet(const char* character, u32 length, const TEXT_VIEW* set, bool foldCase,
                      i32* index, TEXT_ENCODING enc)
{
    i32 count = 0;
    // count grows by one per step, invalid ones included. For example, 'c' in the set "abc" gives
    // index 2.
    for (u32 pos = 0; pos < set->length; count++) {
        TEXT_STEP step = TextStepInView(set, pos, enc);
        // foldCase reaches this point only from TextViewIndexInSet; every other set search passes
        // false.
        if (step.valid &&
            TextCompareChar(character, length, set->data + pos, step.length, foldCase, enc) == 0) {
            if (index != NULL)
                *index = count;
            return true;
        }
        pos += step.length;
    }
    return false;
}

bool TextCharInSet(const char* character, u32 length, const TEXT_VIEW* set, TEXT_ENCODING enc)
{
    // A zero-length character equals no member.
    return length > 0 && FindInSet(character, length, set, false, NULL, enc);
}

bool TextCharInSet(const char* character, u32 length, const char* set, TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    // TextViewFromString returns its out argument, so the converted set is passed straight on; it
    // lives only for this call.
    return TextCharInSet(character, length, TextViewFromString(&setView, set, enc), enc);
}

bool TextViewIndexInSet(const TEXT_VIEW* view, const TEXT_VIEW* set, bool foldCase, i32* index,
                        TEXT_ENCODING enc)
{
    // An empty view has no first character to look up.
    if (view->length == 0)
        return false;
    TEXT_STEP step = TextStepInView(view, 0, enc);
    // Only the view's first character is tested; the rest of the view is ignored.
    return step.valid && FindInSet(view->data, step.length, set, foldCase, index, enc);
}

bool TextViewIndexInSet(const TEXT_VIEW* view, const char* set, bool foldCase, i32* index,
                        TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    return TextViewIndexInSet(view, TextViewFromString(&setView, set, enc), foldCase, index, enc);
}

// What a set search looks for, and when it gives up early.
struct SET_SEARCH {
    const TEXT_VIEW* set;
    bool wantMember;          // find a member (true) or a non-member (false)
    const TEXT_VIEW* stopSet; // NULL: no early stop
    bool stopOutside;         // stop on a character outside stopSet instead of inside it
};

static bool StepInSet(const TEXT_VIEW* view, u32 pos, TEXT_STEP step, const TEXT_VIEW* set,
                      TEXT_ENCODING enc)
{
    return step.valid && FindInSet(view->data + pos, step.length, set, false, NULL, enc);
}

// The one walk behind every set search. *stopPosition (may be NULL) = where the stop condition
// ended the search, or -1.
static i32 SetSearch(const TEXT_VIEW* view, const SET_SEARCH* search, i32* stopPosition,
                     TEXT_ENCODING enc)
{
    // The stop position is cleared first, so it reads -1 whenever the stop condition did not end
    // the walk.
    if (stopPosition != NULL)
        *stopPosition = -1;
    // The order of the checks matters: a wanted member wins over the stop, while the stop is
    // tested before a non-member is taken. A character both in set and in stopSet is found by
    // TextViewFindAnyUntil, but it stops TextViewFindNotAnyUntil.
    for (u32 pos = 0; pos < view->length;) {
        TEXT_STEP step = TextStepInView(view, pos, enc);
        bool inSet = StepInSet(view, pos, step, search->set, enc);
        if (search->wantMember && inSet)
            return (i32)pos;
        if (search->stopSet != NULL &&
            StepInSet(view, pos, step, search->stopSet, enc) != search->stopOutside) {
            if (stopPosition != NULL)
                *stopPosition = (i32)pos;
            return -1;
        }
        // Invalid steps count as non-members, so TextViewFindNotAny answers the offset of a stray
        // code unit.
        if (!search->wantMember && !inSet)
            return (i32)pos;
        pos += step.length;
    }
    // The end was reached with neither a hit nor a stop.
    return -1;
}

i32 TextViewFindAny(const TEXT_VIEW* view, const TEXT_VIEW* set, TEXT_ENCODING enc)
{
    SET_SEARCH search = {set, true, NULL, false};
    return SetSearch(view, &search, NULL, enc);
}

i32 TextViewFindNotAny(const TEXT_VIEW* view, const TEXT_VIEW* set, TEXT_ENCODING enc)
{
    SET_SEARCH search = {set, false, NULL, false};
    return SetSearch(view, &search, NULL, enc);
}

i32 TextViewFindAnyUntil(const TEXT_VIEW* view, const TEXT_VIEW* set, const TEXT_VIEW* stopSet,
                         TEXT_ENCODING enc, i32* stopPosition)
{
    SET_SEARCH search = {set, true, stopSet, false};
    return SetSearch(view, &search, stopPosition, enc);
}

i32 TextViewFindAnyWhile(const TEXT_VIEW* view, const TEXT_VIEW* set, const TEXT_VIEW* second,
                         TEXT_ENCODING enc)
{
    SET_SEARCH search = {set, true, second, true};
    return SetSearch(view, &search, NULL, enc);
}

i32 TextViewFindNotAnyUntil(const TEXT_VIEW* view, const TEXT_VIEW* set, const TEXT_VIEW* stopSet,
                            TEXT_ENCODING enc)
{
    SET_SEARCH search = {set, false, stopSet, false};
    return SetSearch(view, &search, NULL, enc);
}

i32 TextViewFindLastAny(const TEXT_VIEW* view, const TEXT_VIEW* set, bool member,
                        TEXT_ENCODING enc)
{
    i32 last = -1;
    for (u32 pos = 0; pos < view->length;) {
        TEXT_STEP step = TextStepInView(view, pos, enc);
        // With member false, an invalid step counts as a match. TextViewTrim therefore keeps
        // invalid code units as if they were non-blank.
        if (StepInSet(view, pos, step, set, enc) == member)
            last = (i32)pos;
        pos += step.length;
    }
    return last;
}

// The same searches with the sets given as terminated strings in the view's encoding.

i32 TextViewFindAny(const TEXT_VIEW* view, const char* set, TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    // The string set is read in the view's encoding, and each conversion lands in a local that
    // lives only for the call.
    return TextViewFindAny(view, TextViewFromString(&setView, set, enc), enc);
}

i32 TextViewFindNotAny(const TEXT_VIEW* view, const char* set, TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    return TextViewFindNotAny(view, TextViewFromString(&setView, set, enc), enc);
}

i32 TextViewFindLastAny(const TEXT_VIEW* view, const char* set, bool member, TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    return TextViewFindLastAny(view, TextViewFromString(&setView, set, enc), member, enc);
}

i32 TextViewFindAnyUntil(const TEXT_VIEW* view, const char* set, const char* stopSet,
                         TEXT_ENCODING enc, i32* stopPosition)
{
    TEXT_VIEW setView;
    TEXT_VIEW stopView;
    return TextViewFindAnyUntil(view, TextViewFromString(&setView, set, enc),
                                TextViewFromString(&stopView, stopSet, enc), enc, stopPosition);
}

i32 TextViewFindAnyWhile(const TEXT_VIEW* view, const char* set, const char* second,
                         TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    TEXT_VIEW secondView;
    return TextViewFindAnyWhile(view, TextViewFromString(&setView, set, enc),
                                TextViewFromString(&secondView, second, enc), enc);
}

i32 TextViewFindNotAnyUntil(const TEXT_VIEW* view, const char* set, const char* stopSet,
                            TEXT_ENCODING enc)
{
    TEXT_VIEW setView;
    TEXT_VIEW stopView;
    return TextViewFindNotAnyUntil(view, TextViewFromString(&setView, set, enc),
                                   TextViewFromString(&stopView, stopSet, enc), enc);
}
