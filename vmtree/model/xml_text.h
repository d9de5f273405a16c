// The small XML text functions that the tree data file and the settings file share: reading
// the text of an element, and writing one value as a CDATA element on a line of its own.
#ifndef VMTREE_MODEL_XML_TEXT_H
#define VMTREE_MODEL_XML_TEXT_H

#include <ostream>
#include <string>

#include <tinyxml.h>

// When the element's first child is text (plain or CDATA): out = that text joined with
// every text that directly follows it (a value holding "]]>" is written as two CDATA
// sections), converted from UTF-8, and true. Otherwise false and out unchanged: an element
// without children, or whose first child is an element or a comment, has no text.
bool GetXmlText(const TiXmlElement* element, std::wstring& out);
// GetXmlText of the element's first child element named name; false when there is none.
bool GetChildXmlText(const TiXmlElement* element, const char* name, std::wstring& out);

// One line "<tag><![CDATA[value]]></tag>" and LF, in UTF-8. CR LF pairs in value become LF;
// each "]]>" in value ends the section after "]]" and opens a new one before ">", so that
// GetXmlText reads the value back unchanged. Zero units are left out: no XML file can hold
// them (a reference "&#0;" in a file read earlier can put one into a value).
void WriteCDataElement(std::ostream& out, const std::wstring& tag, const std::wstring& value);

// text with every occurrence of from (never empty), found left to right and the search
// going on after each replaced one, replaced by to.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from,
                        const std::wstring& to);

#endif
