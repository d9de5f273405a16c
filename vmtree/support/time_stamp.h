// The local time as 14 digits, year first ("%Y%m%d%H%M%S"), for new names.
#ifndef VMTREE_SUPPORT_TIME_STAMP_H
#define VMTREE_SUPPORT_TIME_STAMP_H

#include <string>

std::wstring GetTimeStamp();

#endif
