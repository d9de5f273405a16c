#include "disklib/vmdk/descriptor.h"

bool VmdkLineIsBlank(const TEXT_VIEW*, TEXT_ENCODING) { return false; }
bool VmdkSplitKeyValue(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*,
                       TEXT_VIEW*, bool, TEXT_ENCODING)
{
    return false;
}
bool VmdkSplitExtentLine(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*,
                         TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*,
                         TEXT_VIEW*, TEXT_ENCODING)
{
    return false;
}
