#include "vmtree/model/xml_file.h"

#include "disklib/base/text_encoding.h"
#include "vmtree/model/xml_nesting.h"
#include "vmtree/support/wide_file.h"

namespace {

// TinyXML steps up to three bytes past the terminator when a quoted value, comment or CDATA
// section is cut off at the end of the text; these zeros keep that inside the buffer.
const size_t PARSER_OVERRUN_PADDING = 4;

void KeepWhiteSpace()
{
    static const bool kept = (TiXmlBase::SetCondenseWhiteSpace(false), true);
    (void)kept;
}

// CR LF and lone CR become LF, as TinyXML's own file loading does.
void NormalizeLineBreaks(std::string& text)
{
    size_t out = 0;
    for (size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n')
                ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

XML_LOAD_RESULT ReadWholeFile(const std::wstring& path, std::string& text)
{
    // The file layer opens regular files only: a FIFO or device would block or never end.
    CFile file;
    u64 size = 0;
    if (!OpenFile(file, path, true) || !file.GetSize(size))
        return XML_LOAD_CANNOT_READ;
    if (size > XML_FILE_MAX_BYTES)
        return XML_LOAD_TOO_LARGE;
    text.resize((size_t)size);
    if (size > 0 && !file.ReadAt(0, (u32)size, &text[0]))
        return XML_LOAD_CANNOT_READ;
    return XML_LOAD_OK;
}

} // namespace

bool IsCleanUtf8(const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        u32 length = 0;
        if (*p == 0 || !TextValidateChar(p, left > 4 ? 4 : (u32)left, &length, TEXT_ENC_UTF8) ||
            length == 0)
            return false;
        p += length;
        left -= length;
    }
    return true;
}

XML_LOAD_RESULT LoadXmlText(std::string text, TiXmlDocument& document)
{
    KeepWhiteSpace();
    document.Clear();
    document.ClearError();
    if (text.size() > XML_FILE_MAX_BYTES)
        return XML_LOAD_TOO_LARGE;
    if (!IsCleanUtf8(text))
        return XML_LOAD_NOT_UTF8;
    NormalizeLineBreaks(text);
    size_t length = text.size();
    text.append(PARSER_OVERRUN_PADDING, '\0');
    if (XmlNestingDepth(text.c_str(), XML_FILE_MAX_DEPTH) > XML_FILE_MAX_DEPTH)
        return XML_LOAD_TOO_DEEP;
    if (length == 0)
        return XML_LOAD_MALFORMED;
    document.Parse(text.c_str(), 0, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        document.Clear();
        return XML_LOAD_MALFORMED;
    }
    return XML_LOAD_OK;
}

XML_LOAD_RESULT LoadXmlFile(const std::wstring& path, TiXmlDocument& document)
{
    document.Clear();
    document.ClearError();
    std::string text;
    XML_LOAD_RESULT result = ReadWholeFile(path, text);
    if (result != XML_LOAD_OK)
        return result;
    return LoadXmlText(std::move(text), document);
}
