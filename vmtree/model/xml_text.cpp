/*
 * Turns wide text into the form an XML 1.0 file keeps, reads element text back through TinyXML,
 * and writes one value as a CDATA element. Writing runs the value through XmlStorableText,
 * converts it to UTF-8 and splits it into CDATA sections at each "]]>". Reading joins the
 * element's leading text children, converts them from UTF-8 and applies XmlStorableText again, so
 * a value read and then written comes out the same. ReplaceAll is a separate string helper.
 */
#include "vmtree/model/xml_text.h"

#include "vmtree/support/wide_text.h"

namespace {

// Put in place of a surrogate half that has no partner.
const wchar_t REPLACEMENT_CHARACTER = 0xFFFD;

// A single unit that an XML 1.0 file can hold as a character (pairs are taken apart).
bool IsXmlCharacterUnit(wchar_t unit)
{
    // Surrogate units (0xD800 to 0xDFFF) and 0xFFFE, 0xFFFF fall outside every range here, so
    // XmlStorableText must deal with surrogates before it asks this.
    return unit == L'\t' || unit == L'\n' || (unit >= 0x20 && unit <= 0xD7FF) ||
           (unit >= 0xE000 && unit <= 0xFFFD);
}

// The value's UTF-8 inside CDATA sections; each "]]>" ends one section after "]]" and opens
// the next before ">". Only text bytes come between the markup written here.
void WriteCDataSections(std::ostream& out, const std::string& text)
{
    size_t start = 0;
    // Each section ends after the "]]" and the next search starts at the ">". For "a]]>b" this
    // writes "<![CDATA[a]]]]>" and then "<![CDATA[>b]]>", and reading joins "a]]" and ">b".
    for (size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", start)) {
        out << "<![CDATA[" << text.substr(start, end + 2 - start) << "]]>";
        start = end + 2;
    }
    // The last section is written even when it is empty, so "" gives "<![CDATA[]]>".
    out << "<![CDATA[" << text.substr(start) << "]]>";
}

} // namespace

std::wstring XmlStorableText(const std::wstring& text)
{
    std::wstring out;
    // Each unit or pair gives at most one unit or pair, so the result is never longer than text.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out += unit;
            out += text[++i];
        } else if (unit == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            out += REPLACEMENT_CHARACTER;
        } else if (IsXmlCharacterUnit(unit)) {
            out += unit;
        }
    }
    return out;
}

bool IsStoredExactly(const std::wstring& text)
{
    // A CR comes back as LF; everything else XmlStorableText keeps, the file keeps.
    return XmlStorableText(text) == text;
}

bool GetXmlUtf8Text(const TiXmlElement* element, std::string& out)
{
    const TiXmlNode* node = element->FirstChild();
    // The element must not be null. A first child that is not text means no text at all.
    if (node == nullptr || node->ToText() == nullptr)
        return false;
    std::string text;
    // Collection stops at the first sibling that is not text, so in text, comment, text only the
    // first text counts.
    for (; node != nullptr && node->ToText() != nullptr; node = node->NextSibling())
        text += node->ValueStr();
    // out is touched only on success.
    out.swap(text);
    return true;
}

bool GetXmlText(const TiXmlElement* element, std::wstring& out)
{
    std::string text;
    if (!GetXmlUtf8Text(element, text))
        return false;
    // Character references can put units into the text that the file cannot hold. Normalising them
    // here makes the value equal to what would be written back.
    out = XmlStorableText(Utf8ToWide(text));
    return true;
}

bool GetChildXmlText(const TiXmlElement* element, const char* name, std::wstring& out)
{
    const TiXmlElement* child = element->FirstChildElement(name);
    return child != nullptr && GetXmlText(child, out);
}

void WriteCDataElement(std::ostream& out, const std::wstring& tag, const std::wstring& value)
{
    const std::string name = WideToUtf8(tag);
    out << '<' << name << '>';
    WriteCDataSections(out, WideToUtf8(XmlStorableText(value)));
    out << "</" << name << ">\n";
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from,
                        const std::wstring& to)
{
    // An empty from would match at every position, so text is returned as it is.
    if (from.empty())
        return text;
    std::wstring result;
    size_t start = 0;
    // Matches do not overlap: ReplaceAll("aaa", "aa", "b") finds 0, resumes at 2 and gives "ba".
    for (size_t found = text.find(from); found != std::wstring::npos;
         found = text.find(from, start)) {
        result.append(text, start, found - start);
        result += to;
        start = found + from.size();
    }
    result.append(text, start, std::wstring::npos);
    return result;
}
