#include "vmtree/model/xml_text.h"

#include <algorithm>

#include "vmtree/support/wide_text.h"

bool GetXmlText(const TiXmlElement* element, std::wstring& out)
{
    const TiXmlNode* node = element->FirstChild();
    if (node == nullptr || node->ToText() == nullptr)
        return false;
    std::string text;
    for (; node != nullptr && node->ToText() != nullptr; node = node->NextSibling())
        text += node->ValueStr();
    out = Utf8ToWide(text);
    return true;
}

bool GetChildXmlText(const TiXmlElement* element, const char* name, std::wstring& out)
{
    const TiXmlElement* child = element->FirstChildElement(name);
    return child != nullptr && GetXmlText(child, out);
}

void WriteCDataElement(std::ostream& out, const std::wstring& tag, const std::wstring& value)
{
    std::wstring text = ReplaceAll(value, L"\r\n", L"\n");
    // A zero cannot stand in an XML file: written, it would make the file unreadable.
    text.erase(std::remove(text.begin(), text.end(), L'\0'), text.end());
    text = ReplaceAll(text, L"]]>", L"]]]]><![CDATA[>");
    out << WideToUtf8(L"<" + tag + L"><![CDATA[" + text + L"]]></" + tag + L">\n");
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from,
                        const std::wstring& to)
{
    if (from.empty())
        return text;
    std::wstring result;
    size_t start = 0;
    for (size_t found = text.find(from); found != std::wstring::npos;
         found = text.find(from, start)) {
        result.append(text, start, found - start);
        result += to;
        start = found + from.size();
    }
    result.append(text, start, std::wstring::npos);
    return result;
}
