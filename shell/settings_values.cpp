/*
 * Turns the settings file's text into values and back: strict decimal integers, 0/1 flags with a
 * fallback default, and the window rectangle worth saving for each window state.
 */
#include "shell/settings_file.h"

#include "vmtree/model/xml_text.h"

#include <climits>

bool ParseDecimalInt(const std::wstring& text, int& out)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        negative = text[at] == L'-';
        ++at;
    }
    if (at == text.size())
        return false;
    // Accumulated as a negative number, whose range reaches INT_MIN.
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < L'0' || text[at] > L'9')
            return false;
        // Subtracting digits keeps value at or below zero, so "-2147483648" stops exactly at
        // INT_MIN; "2147483648" reaches it too but fails the INT_MAX check after negation.
        value = value * 10 - (text[at] - L'0');
        if (value < INT_MIN)
            return false;
    }
    if (!negative) {
        value = -value;
        if (value > INT_MAX)
            return false;
    }
    out = static_cast<int>(value);
    return true;
}

void ReadXmlBool(const TiXmlElement* element, const char* key, bool defaultValue, bool& out)
{
    std::wstring text;
    if (GetChildXmlText(element, key, text)) {
        // Any other text, such as "true" or "2", falls through to the default just as a missing
        // element does.
        if (text == L"1" || text == L"+1") {
            out = true;
            return;
        }
        if (text == L"0" || text == L"+0" || text == L"-0") {
            out = false;
            return;
        }
    }
    out = defaultValue;
}

WindowData WindowDataToSave(bool maximized, bool minimized, const WindowData& current,
                            const WindowData& loaded)
{
    // Maximized or minimized changes only the state and keeps the loaded rectangle; only a normal
    // window saves its current one.
    WindowData saved = loaded;
    if (maximized) {
        saved.state = 1;
    } else if (minimized) {
        saved.state = 2;
    } else {
        saved = current;
        saved.state = 0;
    }
    return saved;
}
