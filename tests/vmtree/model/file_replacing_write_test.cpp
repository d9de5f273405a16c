// Whole-file saves: the old file survives every failure byte for byte, links stay links,
// and a folder the user may not write in is written in place.
#include "vmtree/model/file_replacing_write.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/repeat_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xml_peer.h"
#include "vmtree/model/tree_file.h"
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

    // A link to a file not made yet: the file is made, the link stays.
    std::string dangling = dir.File("links/new.xml");
    ASSERT_EQ(symlink("../real/new.xml", dangling.c_str()), 0);
    ASSERT_TRUE(Save(dangling, "new"));
    EXPECT_TRUE(S_ISLNK(LinkStat(dangling).st_mode));
    EXPECT_EQ(ReadFileText(dir.File("real/new.xml")), "new");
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
