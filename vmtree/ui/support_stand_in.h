// TEMPORARY: stands in for the message table, message boxes and text conversion until the
// branch that builds them is merged. Removed at that merge.
#ifndef VMTREE_UI_SUPPORT_STAND_IN_H
#define VMTREE_UI_SUPPORT_STAND_IN_H

#include <fx.h>

#include <string>

class COutputMessage {
public:
    virtual ~COutputMessage() {}
};

struct StandInMessageTable {
    FXString GetMessage(unsigned index) { return FXString("text ") + FXStringVal((FXint)index); }
};
inline StandInMessageTable g_messageTable;

inline std::string WideToUtf8(const std::wstring& wide)
{
    std::string out;
    for (wchar_t c : wide) out += (char)c;
    return out;
}
inline std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    for (char c : text) out += (wchar_t)(unsigned char)c;
    return out;
}

#endif
