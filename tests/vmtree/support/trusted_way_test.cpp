// Folders reached without following a link that another account could have put on the way:
// which links are followed, which are not, and that a walk never loops or follows a link at
// the folder's own name unless asked.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "vmtree/support/file_system_kind.h"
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

// holder/link -> real, which holds the folder sub; all private to the user.
void MakeLinkToReal(const std::string& real, const std::string& holder, const std::string& link)
{
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((real + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(holder.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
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
    MakeLinkToReal(real, holder, link);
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
    std::string plantedAtFile;
    const int file = OpenFileByTrustedWay(holder + "/file-link", O_RDONLY, &plantedAtFile);
    EXPECT_EQ(file >= 0, c.followed);
    EXPECT_EQ(plantedAtFile, c.followed ? "" : holder + "/file-link");
    if (file >= 0)
        close(file);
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

// A case's name as a test name.
template <typename CASE>
std::string CaseName(const ::testing::TestParamInfo<CASE>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Holders, TrustedWay, ::testing::ValuesIn(kLinkCases),
                         CaseName<LinkCase>);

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
    const int file = OpenFileByTrustedWay(dir.File("relative/up/../file"), O_RDONLY, &planted);
    EXPECT_GE(file, 0) << "a file by the same walk";
    if (file >= 0)
        close(file);
    EXPECT_EQ(OpenFileByTrustedWay(dir.File("relative"), O_RDONLY, &planted), -1) << "a folder";
    EXPECT_EQ(OpenFileByTrustedWay(dir.File("dangling"), O_RDONLY, &planted), -1);
    EXPECT_EQ(PlantedLinkOnWayTo(dir.File("loop1/x")), "");
    EXPECT_EQ(PlantedLinkOnWayTo(dir.File("missing/x/y")), "");
}

// The account databases the group cases see: the user "me", with a group of its own, and
// one other account.
const uid_t kMe = 4242;
const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "me:x:4242:5000::/:/bin/sh\n"
    "other:x:4343:5004::/:/bin/sh\n";
const char kGroup[] =
    "root:x:0:\n"
    "me:x:5000:\n"
    "alone:x:5001:me\n"
    "shared:x:5003:me,other\n"
    "other:x:5004:\n";

struct GroupCase {
    const char* name;
    gid_t group;       // the group of the 0775 folder holding the link, held by the user
    gid_t primary;     // the user's primary group in this run
    bool followed;
};

const GroupCase kGroupCases[] = {
    {"the user's private group", 5000, 5000, true},
    {"a group that lists the user alone", 5001, 5000, true},
    {"a gid no account names, the user's primary group", 5002, 5002, true},
    {"a group with another member", 5003, 5000, false},
    {"another account's primary group", 5004, 5000, false},
    {"a gid no account names, held besides the primary group", 5005, 5000, false},
};

enum GROUP_WALK { WALK_FOLLOWED, WALK_STOPPED_AT_LINK, WALK_FAILED, WALK_NOT_RUN };

// Walks to link/sub as the user "me" in a child that sees the test's account databases (a
// mount namespace of its own); how the walk ended.
GROUP_WALK WalkAsUserWithGroup(const GroupCase& c, const std::string& passwd,
                               const std::string& group, const std::string& link)
{
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {c.primary, c.group};
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
            setgroups(2, groups) != 0 || setgid(c.primary) != 0 || setuid(kMe) != 0)
            _exit(WALK_NOT_RUN);
        std::string planted;
        const int fd = OpenFolderByTrustedWay(link + "/sub", false, &planted);
        _exit(fd >= 0 ? WALK_FOLLOWED : planted == link ? WALK_STOPPED_AT_LINK : WALK_FAILED);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return WALK_FAILED;
    return GROUP_WALK(WEXITSTATUS(status));
}

class TrustedWayGroup : public ::testing::TestWithParam<GroupCase> {};

// holder (the user's, 0775, of the case's group)/link -> real: followed only where no one but
// the user is in the group.
TEST_P(TrustedWayGroup, GroupWriteIsTheUsersWhenNoOneElseIsInTheGroup)
{
    const GroupCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another account with other groups needs root";
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string passwd = dir.File("passwd");
    const std::string group = dir.File("group");
    WriteFileText(passwd, kPasswd);
    WriteFileText(group, kGroup);
    ASSERT_EQ(chmod(passwd.c_str(), 0644), 0);
    ASSERT_EQ(chmod(group.c_str(), 0644), 0);
    const std::string real = dir.File("real");
    const std::string holder = dir.File("holder");
    const std::string link = holder + "/link";
    MakeLinkToReal(real, holder, link);
    ASSERT_EQ(RunCommand("chown -R " + std::to_string(kMe) + " " + ShellQuote(real)), 0);
    ASSERT_EQ(lchown(link.c_str(), kMe, c.primary), 0);
    ASSERT_EQ(chown(holder.c_str(), kMe, c.group), 0);
    ASSERT_EQ(chmod(holder.c_str(), 0775), 0);

    const GROUP_WALK walk = WalkAsUserWithGroup(c, passwd, group, link);
    if (walk == WALK_NOT_RUN)
        GTEST_SKIP() << "no mount namespace of its own for the test's account databases";
    EXPECT_EQ(walk, c.followed ? WALK_FOLLOWED : WALK_STOPPED_AT_LINK);
}

INSTANTIATE_TEST_SUITE_P(Groups, TrustedWayGroup, ::testing::ValuesIn(kGroupCases),
                         CaseName<GroupCase>);

// NFS keeps the owners of files as a local disk does, so links there are judged by them; the
// drives that show one owner for every file are not. Whether inode numbers are kept is a
// question of its own, unchanged by this.
TEST(FileSystemKinds, OwnersAreKeptOnNfsAndNotWhereTheMountChoosesThem)
{
    EXPECT_TRUE(FileSystemTypeKeepsOwners(0x6969)) << "NFS";
    EXPECT_TRUE(FileSystemTypeHasStableInodes(0x6969)) << "NFS";
    EXPECT_TRUE(FileSystemTypeKeepsOwners(0xEF53)) << "ext4";
    const unsigned long ownerless[] = {0x4d44,     0x2011BAB0, 0x5346544e, 0x7366746e, 0xFF534D42,
                                       0xFE534D42, 0x517B,     0x01021997, 0x65735546, 0x786f4256};
    for (unsigned long type : ownerless)
        EXPECT_FALSE(FileSystemTypeKeepsOwners(type)) << std::hex << type;
}

}  // namespace
