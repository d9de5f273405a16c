#include "vmtree/support/text_lines.h"

#include "disklib/base/text_view.h"

std::istream& GetLine(std::istream& in, std::string& line)
{
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return in;
}

bool SplitMultiString(const char* data, u32 length, std::vector<std::string>& lines)
{
    // Offsets are i32: a buffer beyond that is searched only as far as they reach.
    u32 searched = length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length;
    i32 zero = -1;
    if (!TextFindCharUtf8(data, searched, "\0", &zero))
        return false;
    TEXT_VIEW rest = {data, zero >= 0 ? u32(zero) : searched};
    std::vector<std::string> collected;
    for (;;) {
        TEXT_VIEW line = {NULL, 0};
        TEXT_VIEW after = {NULL, 0};
        bool more = TextViewNextLine(&rest, &line, &after, TEXT_ENC_UTF8);
        // The line with its own break: everything up to where the rest begins.
        u32 withBreak = after.data != NULL ? u32(after.data - rest.data) : rest.length;
        collected.emplace_back(rest.data == NULL ? "" : std::string(rest.data, withBreak));
        if (!more)
            break;
        rest = after;
    }
    lines.swap(collected);
    return true;
}
