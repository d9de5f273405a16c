// TEXT_VIEW and TEXT_BUFFER. They are declared with the encodings, which every text function
// needs anyway; this header only forwards there.
#ifndef DISKLIB_BASE_TEXT_VIEW_TYPES_H
#define DISKLIB_BASE_TEXT_VIEW_TYPES_H

#include "disklib/base/text_encoding.h"

#endif
