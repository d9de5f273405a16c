// Unsigned decimal numbers in text.
#include "disklib/base/text_view.h"

#include "disklib/base/text_view_walk.h"

// Digits only, blanks around them allowed. A number above limit is refused rather than wrapped:
// a size read from a descriptor must never silently turn into a smaller one.
static bool ParseDecimal(const TEXT_VIEW* view, u64 limit, u64* value, TEXT_ENCODING enc)
{
    TEXT_VIEW digits;
    TextViewTrim(view, &digits, enc);
    if (digits.length == 0)
        return false;
    u64 number = 0;
    for (u32 pos = 0; pos < digits.length;) {
        TEXT_STEP step = TextStepInView(&digits, pos, enc);
        u32 digit = 0;
        if (!step.valid || !TextCharIsDigit(digits.data + pos, step.length, &digit, enc))
            return false;
        if (number > (limit - digit) / 10)
            return false;
        number = number * 10 + digit;
        pos += step.length;
    }
    *value = number;
    return true;
}

bool TextParseU32(const TEXT_VIEW* view, u32* value, TEXT_ENCODING enc)
{
    u64 number = 0;
    if (!ParseDecimal(view, 0xFFFFFFFFu, &number, enc))
        return false;
    *value = (u32)number;
    return true;
}

bool TextParseU32(const TEXT_VIEW* view, u32* value)
{
    return TextParseU32(view, value, TEXT_ENC_UTF8);
}

bool TextParseU64(const TEXT_VIEW* view, u64* value, TEXT_ENCODING enc)
{
    return ParseDecimal(view, ~(u64)0, value, enc);
}
