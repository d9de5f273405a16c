// exFAT through FUSE, unplugged and plugged in again: the inode numbers the tests of copies on
// such a drive rely on changing do change, and a file's identity still tells it from another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/exfat_volume.h"
#include "vmtree/durable/file_identity.h"

namespace {

u64 InodeOf(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return (u64)info.st_ino;
}

TEST(ExfatRemount, InodesChangeButIdentitiesHold)
{
    ExfatVolume volume;
    if (!volume.Mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.Error();
    // Several files, so that numbering anew cannot hand every one its old number by chance.
    const char* names[] = {"a.vmdk", "b.vmdk", "c.vmx"};
    std::vector<u64> before;
    std::vector<FILE_IDENTITY> identities;
    for (size_t i = 0; i < 3; ++i) {
        WriteFileText(volume.File(names[i]), std::string(100 * (i + 1), 'x'));
        before.push_back(InodeOf(volume.File(names[i])));
        identities.push_back(IdentityOf(volume.File(names[i])));
    }
    EXPECT_FALSE(HasStableInodes(volume.Path()));

    ASSERT_TRUE(volume.Remount()) << volume.Error();
    // The driver numbers files in the order they are first looked up after a mount.
    bool renumbered = false;
    for (size_t i = 3; i-- > 0;) {
        renumbered = renumbered || InodeOf(volume.File(names[i])) != before[i];
        EXPECT_TRUE(IdentityOf(volume.File(names[i])) == identities[i]) << names[i];
        EXPECT_FALSE(IdentityOf(volume.File(names[i])) == identities[(i + 1) % 3]) << names[i];
    }
    EXPECT_TRUE(renumbered) << "inode numbers kept across a remount";
    EXPECT_EQ(ReadFileText(volume.File("c.vmx")), std::string(300, 'x'));
}

}  // namespace
