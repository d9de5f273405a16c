// Folders reached without following a link that another account could have put on the way:
// which links are followed, which are not, and that a walk never loops or follows a link at
// the folder's own name unless asked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "vmtree/support/trusted_way.h"

namespace {

const uid_t kOther = 65534;

struct LinkCase {
    const char* name;
    mode_t holderMode;     // the folder that holds the link
    uid_t holderOwner;     // 0 stands for the user running the test
    gid_t holderGroup;
    uid_t linkOwner;
    bool followed;
};

const LinkCase kLinkCases[] = {
    {"a folder only the user writes", 0700, 0, 0, 0, true},
    {"a folder others may read only", 0755, 0, 0, 0, true},
    {"another account's folder", 0755, kOther, kOther, 0, false},
    {"a folder everyone may write", 0777, 0, 0, 0, false},
    {"a folder another group may write", 0770, 0, kOther, 0, false},
    {"a folder root's group may write", 0770, 0, 0, 0, true},
    {"a sticky shared folder, the user's link", 01777, 0, 0, 0, true},
    {"a sticky shared folder, another account's link", 01777, 0, 0, kOther, false},
};

bool SameFolder(int fd, const std::string& path)
{
    struct stat opened;
    struct stat named;
    return fd >= 0 && fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

class TrustedWay : public ::testing::TestWithParam<LinkCase> {};

// holder/link -> real: the walk through the link reaches real, or stops at the link and names
// it.
TEST_P(TrustedWay, LinkIsFollowedOnlyWhereNoOneElseCouldHavePutIt)
{
    const LinkCase& c = GetParam();
    const bool root = geteuid() == 0;
    if (!root && (c.holderOwner != 0 || c.holderGroup != 0 || c.linkOwner != 0))
        GTEST_SKIP() << "other owners need root";
    TempDir dir;
    const std::string real = dir.File("real");
    const std::string holder = dir.File("holder");
    const std::string link = holder + "/link";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((real + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(holder.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const uid_t me = geteuid();
    const gid_t myGroup = getegid();
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner == 0 ? me : c.linkOwner,
                     c.linkOwner == 0 ? myGroup : c.linkOwner), 0);
    ASSERT_EQ(chown(holder.c_str(), c.holderOwner == 0 ? me : c.holderOwner,
                    c.holderGroup == 0 ? myGroup : c.holderGroup), 0);
    ASSERT_EQ(chmod(holder.c_str(), c.holderMode), 0);
    if (!root && c.holderMode == 0770)
        GTEST_SKIP() << "the group case is about root's group";

    std::string planted;
    const int fd = OpenFolderByTrustedWay(link + "/sub", false, &planted);
    WriteFileText(real + "/file", "the user's");
    ASSERT_EQ(symlink((real + "/file").c_str(), (holder + "/file-link").c_str()), 0);
    ASSERT_EQ(lchown((holder + "/file-link").c_str(), c.linkOwner == 0 ? me : c.linkOwner,
                     c.linkOwner == 0 ? myGroup : c.linkOwner), 0);
    EXPECT_EQ(PlantedLinkOnPath(holder + "/file-link"), c.followed ? "" : holder + "/file-link");
    EXPECT_EQ(PlantedLinkOnWayTo(holder + "/file-link"), "") << "only the folders on the way";
    if (c.followed) {
        EXPECT_TRUE(SameFolder(fd, real + "/sub"));
        EXPECT_EQ(planted, "");
        EXPECT_EQ(PlantedLinkOnWayTo(link + "/sub/file"), "");
    } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(planted, link);
        EXPECT_EQ(PlantedLinkOnWayTo(link + "/sub/file"), link);
        EXPECT_EQ(PlantedLinkOnWayTo(link + "/file"), link);
    }
    if (fd >= 0)
        close(fd);
}

INSTANTIATE_TEST_SUITE_P(Holders, TrustedWay, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Relative links, "..", a link at the folder's own name, links that lead nowhere or in a
// circle: the walk ends, as the kernel would resolve the path or with a failure.
TEST(TrustedWayShapes, WalksAsThePathResolvesAndEnds)
{
    TempDir dir;
    const std::string real = dir.File("a/b");
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(real)), 0);
    ASSERT_EQ(symlink("a/b", dir.File("relative").c_str()), 0);
    ASSERT_EQ(symlink("..", dir.File("a/b/up").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir.File("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop2", dir.File("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.File("loop2").c_str()), 0);
    std::string planted;

    int fd = OpenFolderByTrustedWay(dir.File("relative"), true, &planted);
    EXPECT_TRUE(SameFolder(fd, real));
    close(fd);
    fd = OpenFolderByTrustedWay(dir.File("relative/up/b/./../b"), true, &planted);
    EXPECT_TRUE(SameFolder(fd, real));
    close(fd);
    fd = OpenFolderByTrustedWay("/", true, &planted);
    EXPECT_TRUE(SameFolder(fd, "/"));
    close(fd);

    EXPECT_EQ(OpenFolderByTrustedWay(dir.File("relative"), false, &planted), -1)
        << "a link at the folder's own name only when asked";
    EXPECT_EQ(OpenFolderByTrustedWay(dir.File("dangling"), true, &planted), -1);
    EXPECT_EQ(OpenFolderByTrustedWay(dir.File("loop1/x"), true, &planted), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(OpenFolderByTrustedWay("relative", true, &planted), -1) << "absolute paths only";
    EXPECT_EQ(planted, "");
    WriteFileText(dir.File("file"), "x");
    EXPECT_EQ(OpenFolderByTrustedWay(dir.File("file"), true, &planted), -1);
    EXPECT_EQ(PlantedLinkOnWayTo(dir.File("loop1/x")), "");
    EXPECT_EQ(PlantedLinkOnWayTo(dir.File("missing/x/y")), "");
}

}  // namespace
