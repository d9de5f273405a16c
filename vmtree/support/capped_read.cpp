/*
 * Reads in 64 KiB chunks until end of file, retrying interrupted reads. The size is checked after
 * each append.
 */
#include "vmtree/support/capped_read.h"

#include <unistd.h>

#include <cerrno>

bool ReadCapped(int fd, size_t limit, std::string* text)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text->append(buffer, (size_t)n);
        if (text->size() > limit)
            return false;
    }
}
