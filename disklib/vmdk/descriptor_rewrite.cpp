#include "disklib/vmdk/descriptor_change.h"

bool TextBufferAppendLine(TEXT_BUFFER*, TEXT_ENCODING, const TEXT_VIEW*, TEXT_ENCODING)
{
    return false;
}
bool VmdkRewriteDescriptor(const TEXT_VIEW*, TEXT_ENCODING, TEXT_BUFFER*, TEXT_ENCODING,
                           const VMWARE_VMDK_CHANGE_PARAM*, TEXT_ENCODING, TEXT_ENCODING)
{
    return false;
}
bool VmdkRewriteDescriptorKeepEncoding(const TEXT_VIEW*, TEXT_BUFFER*, TEXT_ENCODING,
                                       const VMWARE_VMDK_CHANGE_PARAM*, TEXT_ENCODING)
{
    return false;
}
