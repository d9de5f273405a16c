// Interim stand-ins for the VM tree model's XML loader, XML text functions and file writer,
// with their interfaces; removed when that code is merged.
#ifndef SHELL_INTERIM_SUPPORT_H
#define SHELL_INTERIM_SUPPORT_H

#include <ostream>
#include <string>

#include <tinyxml.h>

enum XML_LOAD_RESULT { XML_LOAD_OK = 0, XML_LOAD_CANNOT_READ, XML_LOAD_MALFORMED };
XML_LOAD_RESULT LoadXmlFile(const std::wstring& path, TiXmlDocument& document);
bool GetXmlText(const TiXmlElement* element, std::wstring& out);
bool GetChildXmlText(const TiXmlElement* element, const char* name, std::wstring& out);
void WriteCDataElement(std::ostream& out, const std::wstring& tag, const std::wstring& value);
bool WriteFileReplacing(const std::wstring& path, const std::string& content);

#endif
