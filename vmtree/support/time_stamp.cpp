#include "vmtree/support/time_stamp.h"

#include <ctime>

#include "vmtree/support/wide_text.h"

std::wstring GetTimeStamp()
{
    char buffer[64] = {0};
    time_t now = time(NULL);
    struct tm local;
    if (localtime_r(&now, &local) == NULL)
        return std::wstring();
    size_t length = strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
    return Utf8ToWide(std::string(buffer, length));
}
