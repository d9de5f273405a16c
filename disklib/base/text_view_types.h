// The two structures every text function works on. Kept apart from the functions so that the
// encoding layer and the view/buffer layer can both use them without including each other.
#ifndef DISKLIB_BASE_TEXT_VIEW_TYPES_H
#define DISKLIB_BASE_TEXT_VIEW_TYPES_H

#include "disklib/base/types.h"

// Counted bytes owned by someone else; not terminated. An empty view may point anywhere.
struct TEXT_VIEW {
    const char* data;
    u32 length;
};

// Caller storage of capacity bytes of which length are in use; never grows, appends fail
// when full. The first two fields have the layout of a TEXT_VIEW on purpose, so a buffer can
// be read wherever a view is read.
struct TEXT_BUFFER {
    char* data;
    u32 length;
    u32 capacity;
};

#endif
