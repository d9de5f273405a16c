/*
 * Provides XML and file helpers: loading a document from a wide path, joining an element's text,
 * writing a value as a CDATA element, and replacing a file through a temporary copy. Paths are
 * converted with WideToUtf8 before they reach TinyXML or the file functions.
 */
#include "shell/interim_support.h"

#include "disklib/base/file.h"
#include "vmtree/support/wide_text.h"

XML_LOAD_RESULT LoadXmlFile(const std::wstring& path, TiXmlDocument& document)
{
    // This is a global TinyXML setting, so whitespace is also kept for every later parse in the
    // process.
    TiXmlBase::SetCondenseWhiteSpace(false);
    document.Clear();
    return document.LoadFile(WideToUtf8(path).c_str(), TIXML_ENCODING_UTF8) ? XML_LOAD_OK : XML_LOAD_MALFORMED;
}

bool GetXmlText(const TiXmlElement* element, std::wstring& out)
{
    // Returns false when the first child is missing or is not text. Otherwise it joins adjacent
    // text nodes up to the first non-text node; a value split by WriteCDataElement comes back as
    // several such nodes.
    const TiXmlNode* child = element->FirstChild();
    if (!child || !child->ToText())
        return false;
    std::string text;
    for (; child && child->ToText(); child = child->NextSibling())
        text += child->Value();
    out = Utf8ToWide(text);
    return true;
}

bool GetChildXmlText(const TiXmlElement* element, const char* name, std::wstring& out)
{
    const TiXmlElement* child = element->FirstChildElement(name);
    return child && GetXmlText(child, out);
}

void WriteCDataElement(std::ostream& out, const std::wstring& tag, const std::wstring& value)
{
    std::wstring text;
    // A CR followed by LF is dropped, so "a\r\nb" is written as "a\nb". Each "]]>" is split across
    // two CDATA sections, and i += 2 plus the loop's ++i steps past all three characters.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == L'\r' && i + 1 < value.size() && value[i + 1] == L'\n')
            continue;
        if (value.compare(i, 3, L"]]>") == 0) {
            text += L"]]]]><![CDATA[>";
            i += 2;
            continue;
        }
        text += value[i];
    }
    out << WideToUtf8(L"<" + tag + L"><![CDATA[" + text + L"]]></" + tag + L">") << '\n';
}

bool WriteFileReplacing(const std::wstring& widePath, const std::string& content)
{
    const std::string path = WideToUtf8(widePath);
    // The content is written to the target path plus "_VEK_TEMP", and that file is renamed over
    // the target only after it is written, closed and synced. On any failure the temporary file is
    // removed.
    const std::string temporary = path + "_VEK_TEMP";
    FILE* file = nullptr;
    if (!FileCreate(temporary.c_str(), &file))
        return false;
    bool written = content.empty() || FileWriteAt(file, 0, static_cast<u32>(content.size()), content.data());
    written = FileClose(file) && written;
    written = written && FileSyncPath(temporary.c_str()) && FileRename(temporary.c_str(), path.c_str());
    if (!written) {
        FileRemove(temporary.c_str());
        return false;
    }
    // The folder sync's result is not checked; the rename has already succeeded.
    FileSyncFolderOf(path.c_str());
    return true;
}
