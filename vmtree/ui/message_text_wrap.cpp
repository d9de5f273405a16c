#include "vmtree/ui/message_text_wrap.h"

namespace {

bool IsContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The start of the character after the one at `at`.
FXint NextCharacter(const FXString& text, FXint at)
{
    ++at;
    while (at < text.length() && IsContinuationByte(text[at]))
        ++at;
    return at;
}

// Where the line text[start, end) is broken: just after its last "/" or space that keeps it
// within maxWidth, else just before its first character that does not fit; end when it all
// fits.
FXint BreakOfLine(const FXString& text, FXint start, FXint end, FXint maxWidth,
                  const TEXT_MEASURE& measure)
{
    FXint lastFit = NextCharacter(text, start);   // a line keeps at least one character
    FXint lastBreak = -1;
    for (FXint at = lastFit; at <= end; at = NextCharacter(text, at)) {
        if (measure(text.mid(start, at - start)) > maxWidth)
            return lastBreak > start ? lastBreak : lastFit;
        lastFit = at;
        if (text[at - 1] == '/' || text[at - 1] == ' ')
            lastBreak = at;
        if (at == end)
            break;
    }
    return end;
}

}  // namespace

FXString WrapTextToWidth(const FXString& text, FXint maxWidth, const TEXT_MEASURE& measure)
{
    FXString wrapped;
    FXint start = 0;
    while (start <= text.length()) {
        FXint end = text.find('\n', start);
        if (end < 0)
            end = text.length();
        FXint from = start;
        while (from < end) {
            const FXint cut = BreakOfLine(text, from, end, maxWidth, measure);
            wrapped.append(text.mid(from, cut - from));
            if (cut < end)
                wrapped.append('\n');
            from = cut;
        }
        if (end < text.length())
            wrapped.append('\n');
        start = end + 1;
    }
    return wrapped;
}
