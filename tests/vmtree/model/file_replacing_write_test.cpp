// Whole-file saves: the old file survives every failure byte for byte, links stay links,
// and a folder the user may not write in is written in place.
#include "vmtree/model/file_replacing_write.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/repeat_text.h"
#include "tests/support/team_accounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xml_peer.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/model/tree_file_stamp.h"
#include "vmtree/support/wide_text.h"

namespace {

const char TEMP_SUFFIX[] = "_VEK_TEMP";

bool Save(const std::string& path, const std::string& content)
{
    return WriteFileReplacing(Utf8ToWide(path), content);
}

struct stat LinkStat(const std::string& path)
{
    struct stat info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A small tmpfs mounted over a folder for the length of a test; mounting needs root.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& folder, const char* options) : folder_(folder)
    {
        mkdir(folder.c_str(), 0755);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted_)
            reason_ = std::strerror(errno);
    }
    ~ScopedTmpfs()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    bool RemountReadOnly()
    {
        return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string reason_;
};

// Writes zeros into path until the volume is full; with inodes, also makes empty files
// beside it until no more can be made.
void FillVolume(const std::string& path, bool inodes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string block(4096, '\0');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
           std::fflush(file) == 0) {
    }
    std::fclose(file);
    for (int i = 0; inodes; ++i) {
        FILE* empty = std::fopen((path + std::to_string(i)).c_str(), "wb");
        if (empty == nullptr)
            break;
        std::fclose(empty);
    }
}

// Runs body as the unprivileged user "nobody" when the tests run as root (root may write
// in any folder), else as the current user; true when body answered true.
bool RunUnprivileged(const std::function<bool()>& body)
{
    if (geteuid() != 0)
        return body();
    pid_t child = fork();
    if (child == 0) {
        bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a run of saves under attack found; sent whole through a pipe from its child.
struct SAVES_UNDER_SWAP {
    int saved = 0;
    int refused = 0;
    int victimHarmed = 0;   // saves after which the victim's bytes, mode or owner differed
    int lastSaved = -1;     // the number in the explanation of the last save that succeeded
};

// Runs body in a child that keeps the tests' account but drops every capability, so that
// root passes over no permission: a user who owns their files but not another's folder.
SAVES_UNDER_SWAP RunAsPlainUser(const std::function<SAVES_UNDER_SWAP()>& body)
{
    int channel[2];
    SAVES_UNDER_SWAP result;
    result.saved = -1;
    if (pipe(channel) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        SAVES_UNDER_SWAP found;
        found.saved = -1;
        if (syscall(SYS_capset, &header, none) == 0)
            found = body();
        _exit(write(channel[1], &found, sizeof found) == (ssize_t)sizeof found ? 0 : 1);
    }
    close(channel[1]);
    if (read(channel[0], &result, sizeof result) != (ssize_t)sizeof result)
        result.saved = -1;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
}

std::string SmallTree(const std::string& folder, const std::string& explanation)
{
    CVEKNode root;
    root.title = L"root";
    root.directory = Utf8ToWide(folder);
    root.vmxFile = L"root.vmx";
    root.explanation = Utf8ToWide(explanation);
    return FormatTreeDataFile(root, Utf8ToWide(folder + "/tree.xml"));
}

} // namespace

TEST(FileReplacingWrite, ReplacesTheFileAndKeepsItsPermissions)
{
    TempDir dir;
    std::string path = dir.File("tree.xml");
    ASSERT_TRUE(Save(path, "first"));
    EXPECT_EQ(ReadFileText(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ino_t before = LinkStat(path).st_ino;

    ASSERT_TRUE(Save(path, "second, longer"));
    EXPECT_EQ(ReadFileText(path), "second, longer");
    EXPECT_NE(LinkStat(path).st_ino, before) << "written in place";
    EXPECT_EQ(LinkStat(path).st_mode & 07777, 0640u);
    EXPECT_FALSE(PathExists(path + TEMP_SUFFIX));

    ASSERT_TRUE(Save(path, ""));
    EXPECT_EQ(ReadFileText(path), "");
}

TEST(FileReplacingWrite, NeverFollowsRemovesOrWritesWhatStandsAtTheTemporaryName)
{
    TempDir dir;
    std::string path = dir.File("tree.xml");
    std::string victim = dir.File("victim");
    WriteFileText(victim, "untouched");
    // A temporary left by a save cut short (or anyone's file under that name), and a link to
    // another file planted under the next name: neither is removed, reused or written.
    WriteFileText(path + TEMP_SUFFIX, "leftover");
    ASSERT_EQ(symlink(victim.c_str(), (path + TEMP_SUFFIX + ".1").c_str()), 0);
    ASSERT_TRUE(Save(path, "one"));
    EXPECT_EQ(ReadFileText(path), "one");
    ASSERT_TRUE(Save(path, "two"));
    EXPECT_EQ(ReadFileText(path), "two");
    EXPECT_EQ(ReadFileText(victim), "untouched");
    EXPECT_EQ(ReadFileText(path + TEMP_SUFFIX), "leftover");
    EXPECT_TRUE(S_ISLNK(LinkStat(path + TEMP_SUFFIX + ".1").st_mode));
    EXPECT_FALSE(PathExists(path + TEMP_SUFFIX + ".2"));
}

// However many saves were cut short before, a save goes on past their temporaries: each stays
// as it was, and the save leaves no temporary of its own.
TEST(FileReplacingWrite, AnyCountOfLeftoverTemporariesIsPassed)
{
    for (int leftovers : {16, 20}) {
        SCOPED_TRACE(leftovers);
        TempDir dir;
        const std::string path = dir.File("tree.vek");
        WriteFileText(path, "old");
        for (int n = 0; n < leftovers; ++n)
            WriteFileText(TemporaryNameFor(path, n), "leftover " + std::to_string(n));
        ASSERT_TRUE(Save(path, "new"));
        EXPECT_EQ(ReadFileText(path), "new");
        for (int n = 0; n < leftovers; ++n)
            EXPECT_EQ(ReadFileText(TemporaryNameFor(path, n)), "leftover " + std::to_string(n));
        EXPECT_FALSE(PathExists(TemporaryNameFor(path, leftovers)));
        EXPECT_EQ(FreeTemporaryNames(path, 2),
                  (std::vector<std::string>{TemporaryNameFor(path, leftovers),
                                            TemporaryNameFor(path, leftovers + 1)}));
    }
}

TEST(FileReplacingWrite, SavesThroughSymbolicLinks)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("links").c_str(), 0755), 0);
    std::string target = dir.File("real/tree.xml");
    std::string link = dir.File("links/tree.xml");
    std::string second = dir.File("links/second.xml");
    WriteFileText(target, "old");
    ino_t before = LinkStat(target).st_ino;
    ASSERT_EQ(symlink("../real/tree.xml", link.c_str()), 0);
    ASSERT_EQ(symlink("tree.xml", second.c_str()), 0);  // a link to a link

    ASSERT_TRUE(Save(link, "through the link"));
    // Replaced, not written in place: the new content was made while the old file lived.
    EXPECT_NE(LinkStat(target).st_ino, before);
    ASSERT_TRUE(Save(second, "through two links"));
    EXPECT_TRUE(S_ISLNK(LinkStat(link).st_mode));
    EXPECT_TRUE(S_ISLNK(LinkStat(second).st_mode));
    EXPECT_EQ(ReadFileText(target), "through two links");
    EXPECT_FALSE(PathExists(target + TEMP_SUFFIX));
    EXPECT_FALSE(PathExists(link + TEMP_SUFFIX));
}

// The same links in a folder that others may write, or that another account owns: any of
// them could have planted the link, so the save is refused and the file it leads to, or a
// file on the way, keeps its bytes.
TEST(FileReplacingWrite, NeverWritesThroughALinkSomeoneElseCouldHavePut)
{
    const struct {
        const char* name;
        mode_t mode;
        bool otherOwner;
    } holders[] = {{"a folder everyone may write", 0777, false},
                   {"another account's folder", 0755, true}};
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.name);
        if (holder.otherOwner && geteuid() != 0)
            continue;
        TempDir dir;
        ASSERT_EQ(mkdir(dir.File("real").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir.File("shared").c_str(), 0700), 0);
        const std::string target = dir.File("real/tree.xml");
        WriteFileText(target, "the user's");
        ASSERT_EQ(symlink(target.c_str(), dir.File("shared/tree.xml").c_str()), 0);
        ASSERT_EQ(symlink(dir.File("real").c_str(), dir.File("shared/folder").c_str()), 0);
        ASSERT_EQ(chmod(dir.File("shared").c_str(), holder.mode), 0);
        if (holder.otherOwner) {
            ASSERT_EQ(chown(dir.File("shared").c_str(), 65534, 65534), 0);
        }
        EXPECT_FALSE(Save(dir.File("shared/tree.xml"), "planted"));
        EXPECT_FALSE(Save(dir.File("shared/folder/tree.xml"), "planted"));
        EXPECT_EQ(ReadFileText(target), "the user's");
        EXPECT_FALSE(PathExists(target + TEMP_SUFFIX));
    }
}

// A link to nothing may have been planted to make the save create a file wherever it
// points: its target is never made. Where a temporary can be made the new file takes the
// link's own place; where the write would have to go in place it is refused.
TEST(FileReplacingWrite, ALinkToNothingIsReplacedItselfNeverFollowed)
{
    const struct {
        const char* name;
        std::string linkName;
        const char* linkTarget;  // relative to the links' folder
        bool saved;
    } cases[] = {
        {"a temporary beside it", "new.xml", "../real/new.xml", true},
        {"through a link to a link to nothing", "second.xml", "new.xml", true},
        {"no temporary possible", std::string(250, 'n'), "../real/new.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.File("links").c_str(), 0755), 0);
        ASSERT_EQ(symlink("../real/new.xml", dir.File("links/new.xml").c_str()), 0);
        const std::string path = dir.File("links/" + c.linkName);
        if (c.linkName != "new.xml") {
            ASSERT_EQ(symlink(c.linkTarget, path.c_str()), 0);
        }

        EXPECT_EQ(Save(path, "new"), c.saved);
        EXPECT_FALSE(PathExists(dir.File("real/new.xml")));
        if (c.saved) {
            EXPECT_TRUE(S_ISREG(LinkStat(path).st_mode));
            EXPECT_EQ(ReadFileText(path), "new");
        } else {
            EXPECT_TRUE(S_ISLNK(LinkStat(path).st_mode));
        }
    }
}

TEST(FileReplacingWrite, FailsWithoutHarmWhereNothingCanBeWritten)
{
    TempDir dir;
    // A folder in place of the file.
    ASSERT_EQ(mkdir(dir.File("folder.xml").c_str(), 0755), 0);
    WriteFileText(dir.File("folder.xml/inside"), "kept");
    EXPECT_FALSE(Save(dir.File("folder.xml"), "x"));
    EXPECT_EQ(ReadFileText(dir.File("folder.xml/inside")), "kept");
    EXPECT_FALSE(PathExists(dir.File("folder.xml") + TEMP_SUFFIX));
    // A folder that does not exist.
    EXPECT_FALSE(Save(dir.File("missing/tree.xml"), "x"));
}

TEST(FileReplacingWrite, AFolderWithoutWriteAccessIsWrittenInPlace)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    std::string folder = dir.File("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string writable = folder + "/tree.xml";
    std::string locked = folder + "/locked.xml";
    WriteFileText(writable, "old");
    WriteFileText(locked, "old locked");
    ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ino_t before = LinkStat(writable).st_ino;

    EXPECT_TRUE(RunUnprivileged([&] { return Save(writable, "new content"); }));
    EXPECT_EQ(ReadFileText(writable), "new content");
    EXPECT_EQ(LinkStat(writable).st_ino, before);

    EXPECT_FALSE(RunUnprivileged([&] { return Save(locked, "new"); }));
    EXPECT_EQ(ReadFileText(locked), "old locked");
    chmod(folder.c_str(), 0755);
}

TEST(FileReplacingWrite, AReadOnlyFileStaysAsItIs)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    std::string readOnly = dir.File("read-only.xml");
    std::string open = dir.File("open.xml");
    WriteFileText(readOnly, "protected");
    WriteFileText(open, "old");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);

    EXPECT_FALSE(RunUnprivileged([&] { return Save(readOnly, "new"); }));
    EXPECT_EQ(ReadFileText(readOnly), "protected");
    EXPECT_TRUE(RunUnprivileged([&] { return Save(open, "new"); }));
    EXPECT_EQ(ReadFileText(open), "new");
}

TEST(FileReplacingWrite, ANameTooLongForTheSuffixIsWrittenInPlace)
{
    TempDir dir;
    std::string path = dir.File(std::string(250, 'n'));
    WriteFileText(path, "old");
    ino_t before = LinkStat(path).st_ino;
    ASSERT_TRUE(Save(path, "new"));
    EXPECT_EQ(ReadFileText(path), "new");
    EXPECT_EQ(LinkStat(path).st_ino, before);
}

// A test on a small tmpfs holding an old tree file; skipped where mounting is not allowed.
class SmallVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        volume_ = dir_.File("small");
        tmpfs_.reset(new ScopedTmpfs(volume_, "size=256k,nr_inodes=64"));
        if (!tmpfs_->Mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << tmpfs_->Reason()
                         << "); run as root to test full and read-only volumes";
        path_ = volume_ + "/tree.xml";
        ASSERT_TRUE(Save(path_, SmallTree(volume_, "the old tree")));
        old_ = ReadFileText(path_);
        ExpectXmllintAccepts(path_);
    }
    void TearDown() override { tmpfs_.reset(); }

    TempDir dir_;
    std::unique_ptr<ScopedTmpfs> tmpfs_;
    std::string volume_;
    std::string path_;
    std::string old_;
};

class FullVolume : public SmallVolume, public ::testing::WithParamInterface<bool> {};

// Without room for the new content, or without an inode for the temporary (where writing
// in place would cut the old file short), the save fails and the old file stays.
TEST_P(FullVolume, LeavesTheOldTreeFileAsItWas)
{
    FillVolume(volume_ + "/filler", GetParam());
    CVEKNode bigger;
    bigger.title = L"bigger";
    bigger.directory = Utf8ToWide(volume_);
    bigger.vmxFile = L"big.vmx";
    bigger.explanation = Utf8ToWide(RepeatText("a long explanation\n", 20000));
    EXPECT_FALSE(WriteTreeDataFile(Utf8ToWide(path_), bigger));
    EXPECT_EQ(ReadFileText(path_), old_);
    EXPECT_FALSE(PathExists(path_ + TEMP_SUFFIX));
    boost::shared_ptr<CVEKNode> read;
    ASSERT_TRUE(ReadTreeDataFile(Utf8ToWide(path_), read));
    EXPECT_EQ(read->explanation, L"the old tree");
}

INSTANTIATE_TEST_SUITE_P(FileReplacingWrite, FullVolume, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "NoInodeLeft" : "NoBlockLeft";
                         });

TEST_F(SmallVolume, ReadOnlyLeavesTheOldTreeFileAsItWas)
{
    ASSERT_TRUE(tmpfs_->RemountReadOnly());
    EXPECT_FALSE(Save(path_, SmallTree(volume_, "a new tree")));
    EXPECT_EQ(ReadFileText(path_), old_);
}

// The tree file is the user's, its folder another user's, who keeps exchanging the tree
// file with a link to a file of the user's. Whether the save goes in place (the user may
// not write in the folder) or through a temporary (they may), the linked file is never
// written, and every save that succeeds wrote the tree file itself.
TEST(FileReplacingWrite, ATreeFileSwappedForALinkNeverWritesTheLinkedFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a folder of another account";
    const struct {
        const char* name;
        mode_t folderMode;
    } cases[] = {
        {"written in place", 0755},
        {"written through a temporary", 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        const std::string victim = dir.File("bashrc");
        WriteFileText(victim, "the user's own file\n");
        ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
        const std::string victimText = ReadFileText(victim);
        const struct stat victimBefore = LinkStat(victim);

        const std::string folder = dir.File("shared");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string tree = folder + "/tree.vek";
        const std::string bait = folder + "/bait";
        ASSERT_TRUE(Save(tree, SmallTree(folder, "read")));
        ASSERT_EQ(symlink(victim.c_str(), bait.c_str()), 0);
        ASSERT_EQ(lchown(bait.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

        TREE_FILE_STAMP stamp;
        boost::shared_ptr<CVEKNode> root;
        ASSERT_TRUE(ReadStampedTreeDataFile(Utf8ToWide(tree), root, &stamp));
        const pid_t swapper = StartExchangingAs(65534, tree, bait);
        if (swapper < 0)
            GTEST_SKIP() << "the file system cannot exchange two names";
        const SAVES_UNDER_SWAP found = RunAsPlainUser([&] {
            SAVES_UNDER_SWAP counts;
            // 300 saves take a tenth of a second, shorter than the exchanger may wait for a
            // core on a busy machine with the link in place: they go on, for at most 20 s,
            // until one has found the tree file under its name.
            using Clock = std::chrono::steady_clock;
            const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
            for (int i = 0; i < 300 || (counts.saved == 0 && Clock::now() < until); ++i) {
                root->explanation = L"save " + std::to_wstring(i);
                if (SaveStampedTreeDataFile(Utf8ToWide(tree), *root, stamp) == TREE_SAVED) {
                    ++counts.saved;
                    counts.lastSaved = i;
                } else {
                    ++counts.refused;
                }
                const struct stat now = LinkStat(victim);
                if (ReadFileText(victim) != victimText || now.st_mode != victimBefore.st_mode ||
                    now.st_uid != victimBefore.st_uid || now.st_gid != victimBefore.st_gid ||
                    now.st_ino != victimBefore.st_ino)
                    ++counts.victimHarmed;
            }
            return counts;
        });
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);

        EXPECT_EQ(found.victimHarmed, 0);
        EXPECT_EQ(ReadFileText(victim), victimText);
        ASSERT_GT(found.saved, 0) << "refused: " << found.refused;
        // The last save's content is in a regular file under one of the two names.
        root->explanation = L"save " + std::to_wstring(found.lastSaved);
        const std::string last = FormatTreeDataFile(*root, Utf8ToWide(tree));
        bool lastFound = false;
        for (const std::string& name : {tree, bait})
            lastFound = lastFound || (S_ISREG(LinkStat(name).st_mode) && ReadFileText(name) == last);
        EXPECT_TRUE(lastFound);
        chmod(folder.c_str(), 0755);
    }
}
