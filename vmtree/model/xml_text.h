// The small XML text functions that the tree data file and the settings file share: reading
// the text of an element, and writing one value as a CDATA element on a line of its own.
#ifndef VMTREE_MODEL_XML_TEXT_H
#define VMTREE_MODEL_XML_TEXT_H

#include <ostream>
#include <string>

#include <tinyxml.h>

// The text as an XML file holds it and gives it back: line breaks (CR LF, lone CR) become
// LF, as every XML reader turns them; a surrogate that is not half of a pair becomes U+FFFD;
// units that no XML 1.0 file can hold are left out: zero and the other control characters
// but tab and LF, U+FFFE, U+FFFF, and units that are not UTF-16. A file written earlier can
// hand such characters to TinyXML by character references ("&#0;", "&#xD800;").
std::wstring XmlStorableText(const std::wstring& text);
// True when the file stores text exactly: WriteCDataElement writes it unchanged and
// GetXmlText gives it back unit for unit. Paths and file names must be, or a name read back
// would name another file; only free text may be made storable instead.
bool IsStoredExactly(const std::wstring& text);

// When the element's first child is text (plain or CDATA): out = that text joined with
// every text that directly follows it (a value holding "]]>" is written as two CDATA
// sections), as TinyXML gives it, and true. Otherwise false and out unchanged: an element
// without children, or whose first child is an element or a comment, has no text. The
// bytes need not be clean UTF-8: character references put in what they name, "&#0;" and
// "&#xD800;" too.
bool GetXmlUtf8Text(const TiXmlElement* element, std::string& out);
// GetXmlUtf8Text converted from UTF-8 and made storable (XmlStorableText), so that the value
// is written back as it was read.
bool GetXmlText(const TiXmlElement* element, std::wstring& out);
// GetXmlText of the element's first child element named name; false when there is none.
bool GetChildXmlText(const TiXmlElement* element, const char* name, std::wstring& out);

// One line "<tag><![CDATA[value]]></tag>" and LF, in UTF-8, with value made storable
// (XmlStorableText) and encoded on its own, so that nothing in it can run into the markup
// around it. Each "]]>" in value ends the section after "]]" and opens a new one before ">",
// so that GetXmlText reads the value back.
void WriteCDataElement(std::ostream& out, const std::wstring& tag, const std::wstring& value);

// text with every occurrence of from (never empty), found left to right and the search
// going on after each replaced one, replaced by to.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from,
                        const std::wstring& to);

#endif
