#include "vmtree/ui/message_table.h"

#include <fstream>
#include <string>

#include "vmtree/support/text_lines.h"
#include "vmtree/support/wide_text.h"

CMessageTable g_messageTable;

namespace {

const FXString kEmptyText;

// The character that a backslash and the character after it stand for.
wchar_t Unescape(wchar_t escaped)
{
    switch (escaped) {
    case L'n': return L'\n';
    case L't': return L'\t';
    default: return escaped;
    }
}

}  // namespace

CMessageTable::CMessageTable() : count_(0) {}

int CMessageTable::DecodeLine(const char* line, wchar_t* out)
{
    const std::wstring wide = Utf8ToWide(line);
    const size_t capacity = LINE_UNITS - 1;
    size_t write = 0;
    for (size_t read = 0; read < wide.size() && wide[read] != L'\0' && write < capacity;) {
        wchar_t unit = wide[read];
        if (unit == L'\\') {
            // A backslash as the last character ends the text and is dropped.
            if (read + 1 >= wide.size() || wide[read + 1] == L'\0')
                break;
            out[write++] = Unescape(wide[read + 1]);
            read += 2;
        } else {
            out[write++] = unit;
            read += 1;
        }
    }
    // A high surrogate whose partner was cut off would become a stray unit.
    if (write == capacity && IsHighSurrogate(out[write - 1]))
        --write;
    out[write] = L'\0';
    return 0;
}

int CMessageTable::Load(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    std::string line;
    wchar_t decoded[LINE_UNITS];
    while (count_ < MESSAGE_COUNT && GetLine(in, line)) {
        if (DecodeLine(line.c_str(), decoded) != 0)
            return -2;
        entries_[count_] = WideToUtf8(decoded).c_str();
        ++count_;
    }
    return 0;
}

const FXString& CMessageTable::GetMessage(unsigned index) const
{
    if (index >= unsigned(count_))
        return kEmptyText;
    return entries_[index];
}
