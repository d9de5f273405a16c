// Parser of the LVM2 metadata text.
#include <cstring>

#include "disklib/volume/lvm2.h"

void LvmMetadataInit(LVM_METADATA* metadata)
{
    memset(metadata, 0, sizeof(*metadata));
}

bool LvmParseMetadata(LVM_METADATA*, const TEXT_VIEW*, TEXT_ENCODING)
{
    return false;
}
