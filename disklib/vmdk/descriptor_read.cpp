#include "disklib/vmdk/descriptor.h"

int VmdkReadDescriptor(FILE*, VMDK_DESCRIPTOR*, TEXT_BUFFER* text)
{
    text->data = NULL;
    text->length = 0;
    text->capacity = 0;
    return DISK_ERR_READ;
}
