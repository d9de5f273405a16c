// TextPrint: printf-like formatting into a text buffer in any encoding.
#include "disklib/base/formatter.h"

#include <cstdarg>

#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

// The conversion letters the scanner knows, in this order; TextPrint implements a few of them.
static const char FORMAT_LETTERS[] = "dicCouxXeEfFgGaAsSpwt";
// Excludes the terminating NUL, so a letter index found by the scanner always falls inside these
// characters.
static const u32 FORMAT_LETTER_COUNT = sizeof(FORMAT_LETTERS) - 1;

// Flags and width of one conversion: an optional leading "0" and a decimal width.
struct FORMAT_SPEC {
    bool zeroPad;
    i32 width;  // -1: none
};

// Parses the text between '%' and the conversion letter; empty text means no flag and no width.
// Example: "08" sets zeroPad and width 8. False when what follows the optional '0' does not parse
// as a number or exceeds the i32 range.
static bool ParseFlagsAndWidth(TEXT_VIEW flags, TEXT_ENCODING enc, FORMAT_SPEC* spec)
{
    spec->zeroPad = false;
    spec->width = -1;
    if (flags.length == 0)
        return true;
    // Room for one character of up to four bytes, since "0" takes one code unit in the format's
    // encoding.
    char zeroStorage[4];
    TEXT_VIEW zero;
    TextViewFromAscii(&zero, zeroStorage, "0", enc);
    // Only a '0' at the very start counts as the flag, and only zero.length units are compared, so
    // the width digits after it are left for the parse below.
    if (TextViewCompare(&flags, &zero, zero.length, false, enc) == 0) {
        spec->zeroPad = true;
        TextViewSkip(&flags, zero.length);
    }
    u32 width = 0;
    // The bound keeps the cast to i32 non-negative, so -1 remains the only value meaning no width.
    if (!TextParseU32(&flags, &width, enc) || width > 0x7FFFFFFFu)
        return false;
    spec->width = (i32)width;
    return true;
}

static bool AppendConverted(TEXT_BUFFER* out, TEXT_ENCODING outEnc, const TEXT_VIEW* text,
                            int textEnc)
{
    // The encoding arrives as a plain int from the variadic arguments, so it is range-checked
    // before the cast. A null view is accepted only when it is empty.
    if (textEnc < 0 || textEnc >= (int)TEXT_ENC_COUNT || (text->data == NULL && text->length > 0))
        return false;
    // Empty text produces no output and never reaches TextConvert.
    return text->length == 0 || TextConvert(text, (TEXT_ENCODING)textEnc, out, outEnc) >= 0;
}

// Takes the arguments of one conversion and appends its output.
static bool AppendConversion(TEXT_BUFFER* out, TEXT_ENCODING outEnc, char letter,
                             const FORMAT_SPEC* spec, va_list* args)
{
    // va_arg reads arguments in call order, so each case takes exactly the arguments the header
    // documents. Letters the scanner knows but no case handles, such as f or p, make the whole
    // call fail.
    switch (letter) {
    case 'd':
    case 'i':
        // Signed conversions get neither the width nor the zero-pad flag.
        return TextBufferAppendInt(out, va_arg(*args, int), outEnc);
    case 'u':
        return TextBufferAppendUnsigned(out, va_arg(*args, unsigned int), spec->zeroPad,
                                        spec->width, 10, false, outEnc);
    case 'x':
    case 'X':
        return TextBufferAppendUnsigned(out, va_arg(*args, unsigned int), spec->zeroPad,
                                        spec->width, 16, letter == 'X', outEnc);
    case 'w':
        return TextBufferAppendI64(out, va_arg(*args, i64), outEnc);
    case 's': {
        const char* string = va_arg(*args, const char*);
        int stringEnc = va_arg(*args, int);
        if (string == NULL || stringEnc < 0 || stringEnc >= (int)TEXT_ENC_COUNT)
            return false;
        TEXT_VIEW text;
        TextViewFromString(&text, string, (TEXT_ENCODING)stringEnc);
        return AppendConverted(out, outEnc, &text, stringEnc);
    }
    case 't': {
        // The view comes by value, so its pointer and length are copied out of the argument list;
        // its encoding follows it as an int.
        TEXT_VIEW text = va_arg(*args, TEXT_VIEW);
        int textEnc = va_arg(*args, int);
        return AppendConverted(out, outEnc, &text, textEnc);
    }
    default:
        return false;
    }
}

// Alternates between literal runs and conversions. The text up to the next '%' is converted into
// outEnc, then either "%%" or one conversion is consumed. This repeats until no '%' remains.
static bool PrintFormatted(TEXT_BUFFER* out, TEXT_ENCODING outEnc, TEXT_VIEW format,
                           TEXT_ENCODING formatEnc, va_list* args)
{
    char percentStorage[4];
    // The letters are re-encoded into formatEnc so that scanning compares code units of the same
    // width; four bytes per character covers the widest unit.
    char lettersStorage[4 * sizeof(FORMAT_LETTERS)];
    TEXT_VIEW percent;
    TEXT_VIEW letters;
    TextViewFromAscii(&percent, percentStorage, "%", formatEnc);
    TextViewFromAscii(&letters, lettersStorage, FORMAT_LETTERS, formatEnc);
    for (;;) {
        i32 found = TextViewFindChar(&format, percent.data, formatEnc);
        TEXT_VIEW literal;
        // With no '%' left, the whole remaining format is the literal, and the loop returns after
        // copying it.
        TextViewSplitAt(&format, found < 0 ? format.length : (u32)found, &literal, &format);
        if (!AppendConverted(out, outEnc, &literal, (int)formatEnc))
            return false;
        if (found < 0)
            return true;
        TextViewSkip(&format, percent.length);
        // A '%' directly after the first one is "%%" and emits a single '%'.
        if (TextViewIndexInSet(&format, &percent, false, NULL, formatEnc)) {
            if (!TextBufferAppendAscii(out, '%', outEnc))
                return false;
            TextViewSkip(&format, percent.length);
            continue;
        }
        // The first conversion letter after '%' ends the spec, and everything before it is flags
        // and width. A format with no letter at all is malformed.
        i32 letterAt = TextViewFindAny(&format, &letters, formatEnc);
        if (letterAt < 0)
            return false;
        TEXT_VIEW flags;
        TextViewSplitAt(&format, (u32)letterAt, &flags, &format);
        FORMAT_SPEC spec;
        i32 letter = -1;
        // IndexInSet gives the letter's position in FORMAT_LETTERS, which maps back to the ASCII
        // letter whatever formatEnc is. Example: "%5u" gives flags "5", index 5, letter 'u'.
        if (!ParseFlagsAndWidth(flags, formatEnc, &spec) ||
            !TextViewIndexInSet(&format, &letters, false, &letter, formatEnc) || letter < 0 ||
            (u32)letter >= FORMAT_LETTER_COUNT ||
            !AppendConversion(out, outEnc, FORMAT_LETTERS[letter], &spec, args))
            return false;
        TextViewSkip(&format, percent.length);  // a conversion letter is one code unit
    }
}

bool TextPrint(TEXT_BUFFER* out, TEXT_ENCODING outEnc, const char* format,
               TEXT_ENCODING formatEnc, ...)
{
    // Encodings whose unit size is zero are rejected before anything is appended.
    if (format == NULL || TextUnitSize(formatEnc) == 0 || TextUnitSize(outEnc) == 0)
        return false;
    TEXT_VIEW formatView;
    TextViewFromString(&formatView, format, formatEnc);
    va_list args;
    // va_start names the last fixed parameter. PrintFormatted gets a pointer to the list, so every
    // va_arg advances this one list.
    va_start(args, formatEnc);
    bool ok = PrintFormatted(out, outEnc, formatView, formatEnc, &args);
    va_end(args);
    // The terminator is appended only after the whole format succeeded; on failure no terminator
    // is added.
    return ok && TextBufferTerminate(out, outEnc);
}
