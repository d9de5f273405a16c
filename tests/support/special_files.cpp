/*
 * Creates special files in a test folder and returns their paths together with /dev/zero, for
 * readers that must refuse them.
 */
#include "tests/support/special_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> MakeNotRegularFiles(const TempDir& dir)
{
    EXPECT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    EXPECT_EQ(symlink(dir.File("fifo").c_str(), dir.File("fifo-link").c_str()), 0);
    return {dir.File("fifo"), "/dev/zero", dir.File("folder"), dir.File("fifo-link")};
}
