// Turning the formatter's 64-bit modifier "%w" into the platform printf family's "ll".
#include "disklib/base/formatter.h"

#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/base/text_view_walk.h"

// The letters that end a conversion for the platform's printf (no %t there).
static const char PLATFORM_LETTERS[] = "dicCouxXeEfFgGaAsSpw";

// Copies one conversion after its '%': flags and width unchanged, "w" as "ll" followed by the
// character after it.
static bool TranslateConversion(TEXT_VIEW* format, TEXT_BUFFER* out)
{
    i32 letterAt = TextViewFindAny(format, PLATFORM_LETTERS, TEXT_ENC_UTF8);
    if (letterAt < 0 || !TextBufferAppendPrefix(out, format, (u32)letterAt))
        return false;
    TextViewSkip(format, (u32)letterAt);
    if (format->data[0] == 'w') {
        TEXT_VIEW longLong = {"ll", 2};
        TextViewSkip(format, 1);
        if (format->length == 0 || !TextBufferAppend(out, &longLong))
            return false;
    }
    u32 letterLength = TextStepInView(format, 0, TEXT_ENC_UTF8).length;
    if (!TextBufferAppendPrefix(out, format, letterLength))
        return false;
    TextViewSkip(format, letterLength);
    return true;
}

bool TextTranslateFormat(const char* format, char* out, u32 outSize)
{
    if (format == NULL || out == NULL)
        return false;
    TEXT_VIEW rest;
    TextViewFromString(&rest, format, TEXT_ENC_UTF8);
    TEXT_BUFFER buffer;
    TextBufferInit(&buffer, out, 0, outSize);
    for (;;) {
        i32 percent = TextViewFindChar(&rest, "%", TEXT_ENC_UTF8);
        if (percent < 0)
            return TextBufferAppend(&buffer, &rest) && TextBufferTerminate(&buffer, TEXT_ENC_UTF8);
        if (!TextBufferAppendPrefix(&buffer, &rest, (u32)percent + 1))
            return false;
        TextViewSkip(&rest, (u32)percent + 1);
        if (rest.length > 0 && rest.data[0] == '%') {
            if (!TextBufferAppendPrefix(&buffer, &rest, 1))
                return false;
            TextViewSkip(&rest, 1);
            continue;
        }
        if (!TranslateConversion(&rest, &buffer))
            return false;
    }
}
