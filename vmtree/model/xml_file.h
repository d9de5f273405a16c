// Loading an XML file into a TinyXML document, for every XML file the program reads (tree
// data files, the settings file). Call this instead of TiXmlDocument::LoadFile: it refuses
// what would crash or mislead TinyXML before TinyXML sees it.
//
//   TiXmlDocument document;
//   if (LoadXmlFile(path, document) != XML_LOAD_OK)
//       ... not loaded: the caller's own "cannot read" handling ...
//
// What it does, in order:
// - reads the whole file; only a regular file of at most XML_FILE_MAX_BYTES is read;
// - refuses text that is not valid UTF-8 (the file is taken as UTF-8 whatever its
//   declaration says) or that holds a zero byte;
// - turns CR LF and lone CR into LF, as TiXmlDocument::LoadFile does;
// - refuses text whose elements nest deeper than XML_FILE_MAX_DEPTH (TinyXML's recursive
//   parser overflows the stack at about 40,000 levels);
// - parses it with TinyXML in UTF-8, with white space kept as it stands
//   (TiXmlBase::SetCondenseWhiteSpace(false), set here before the first parse), so that
//   leading and trailing blanks of texts survive.
#ifndef VMTREE_MODEL_XML_FILE_H
#define VMTREE_MODEL_XML_FILE_H

#include <string>

#include <tinyxml.h>

#include "disklib/base/types.h"

// Far beyond any file a person makes (a tree data file uses two levels per node level),
// far below the depth at which TinyXML crashes.
const u32 XML_FILE_MAX_DEPTH = 4096;
// A tree of thousands of nodes with long explanations stays below a few MiB.
const u32 XML_FILE_MAX_BYTES = 64u * 1024u * 1024u;

enum XML_LOAD_RESULT {
    XML_LOAD_OK = 0,
    XML_LOAD_CANNOT_READ,   // missing, not a regular file, or a read failed
    XML_LOAD_TOO_LARGE,     // more than XML_FILE_MAX_BYTES
    XML_LOAD_NOT_UTF8,      // invalid UTF-8 or a zero byte
    XML_LOAD_TOO_DEEP,      // elements nested deeper than XML_FILE_MAX_DEPTH
    XML_LOAD_MALFORMED      // TinyXML reported an error, or the text is empty
};

// Valid UTF-8 throughout (no overlong forms, surrogates or cut-off characters) and no zero
// byte: TinyXML copies a multi-byte character by its lead byte alone and would step over a
// terminator or a '<' hidden in a malformed one.
bool IsCleanUtf8(const std::string& text);

// Loads the file at path (wide, converted to UTF-8 for the file system) into document,
// which is cleared first. On any result but XML_LOAD_OK the document holds nothing the
// caller may use.
XML_LOAD_RESULT LoadXmlFile(const std::wstring& path, TiXmlDocument& document);

// The same checks and parse for text already in memory (the file's bytes as they stand).
XML_LOAD_RESULT LoadXmlText(std::string text, TiXmlDocument& document);

#endif
