/*
 * Mounts a size-limited tmpfs over a TempDir folder and lazily unmounts it on destruction; Fill
 * then writes one file until the volume reports no space. Mounting needs privileges, so callers
 * must check Mounted; a failed mount leaves a plain folder.
 */
#include "tests/support/full_volume.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

SmallVolume::SmallVolume(unsigned sizeKiB)
{
    const std::string options = "size=" + std::to_string(sizeKiB) + "k";
    mounted_ = mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallVolume::~SmallVolume()
{
    // MNT_DETACH unmounts lazily, so this works even while files on the volume are still open.
    if (mounted_)
        umount2(folder_.Path().c_str(), MNT_DETACH);
}

bool SmallVolume::Fill()
{
    const std::string filler = folder_.File("filler");
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'f');
    bool full = false;
    // Large blocks first, then single bytes, until the volume refuses even one.
    for (std::size_t size = block.size(); size > 0 && !full; size /= 2) {
        // Write sizes halve from 4096 down to 1; any error ends the current size, and only ENOSPC
        // at size 1 counts as full.
        while (true) {
            const ssize_t written = write(fd, block.data(), size);
            if (written < 0) {
                if (errno != ENOSPC)
                    break;
                full = size == 1;
                break;
            }
        }
    }
    close(fd);
    return full;
}
