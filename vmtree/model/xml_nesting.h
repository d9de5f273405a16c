// How deep TinyXML would nest elements while parsing a text, found without TinyXML.
// TinyXML parses each element by a recursive call, so a text with tens of thousands of
// nested elements overflows the stack inside the parser; the loader measures the depth
// first and refuses such a text before TinyXML sees it.
#ifndef VMTREE_MODEL_XML_NESTING_H
#define VMTREE_MODEL_XML_NESTING_H

#include "disklib/base/types.h"

// The deepest element nesting (empty elements included) that TinyXML (2.6, UTF-8, white space not condensed) reaches
// while parsing text, never less than it; the walk stops once the depth exceeds limit, so
// any result above limit means "too deep".
//
// text: terminated, valid UTF-8, no other zero byte, line breaks already turned into LF
// (the form TinyXML parses). The walk follows TinyXML's own reading where it decides what
// is markup: numeric character references that run to the next ';', quoted attribute
// values, comments, CDATA sections, declarations and unknown "<!...>" tags, white space
// that includes U+FEFF, U+FFFE and U+FFFF. Where TinyXML would stop with an error, the
// walk stops too.
u32 XmlNestingDepth(const char* text, u32 limit);

#endif
