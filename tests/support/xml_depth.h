// How deep TinyXML nested the elements it parsed: it links every element it starts, also
// when it fails later, so the depth of the document after parsing is the depth its
// recursion reached. Header-only, for the tests and the fuzz targets alike.
#ifndef TESTS_SUPPORT_XML_DEPTH_H
#define TESTS_SUPPORT_XML_DEPTH_H

#include <tinyxml.h>

#include "disklib/base/types.h"

inline u32 ParsedElementDepth(const TiXmlNode* node)
{
    u32 deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        u32 depth = ParsedElementDepth(child) + (child->ToElement() != nullptr ? 1 : 0);
        if (depth > deepest)
            deepest = depth;
    }
    return deepest;
}

#endif
