/*
 * Formats a time as 14 digits of local time through localtime_r and strftime, returned as a wide
 * string.
 */
#include "vmtree/support/time_stamp.h"

#include "vmtree/support/wide_text.h"

std::wstring GetTimeStamp()
{
    return FormatTimeStamp(time(NULL));
}

std::wstring FormatTimeStamp(std::time_t time)
{
    char buffer[64] = {0};
    struct tm local;
    if (localtime_r(&time, &local) == NULL)
        return std::wstring();
    // strftime returns 0 when the text does not fit, which gives an empty stamp.
    size_t length = strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
    return Utf8ToWide(std::string(buffer, length));
}
