// The local time as 14 digits, year first ("%Y%m%d%H%M%S"), for new names.
#ifndef VMTREE_SUPPORT_TIME_STAMP_H
#define VMTREE_SUPPORT_TIME_STAMP_H

#include <ctime>
#include <string>

std::wstring GetTimeStamp();
// The same for a given time; empty when it has no local time.
std::wstring FormatTimeStamp(std::time_t time);

#endif
