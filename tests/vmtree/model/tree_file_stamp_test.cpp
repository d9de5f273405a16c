// Two readers of one tree data file, as two tabs, two runs or two users have it: a reader
// saves only over the file it read or wrote last, whichever way another writer changed it.
#include "vmtree/model/tree_file_stamp.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/support/exfat_volume.h"
#include "tests/support/temp_dir.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/support/wide_text.h"

namespace {

boost::shared_ptr<CVEKNode> Node(const std::wstring& title, CVEKNode* parent)
{
    boost::shared_ptr<CVEKNode> node(new CVEKNode);
    node->title = title;
    node->directory = L"/machines/" + title;
    node->directoryAbsolute = true;
    node->vmxFile = title + L".vmx";
    node->hardDisks = {title + L".vmdk"};
    node->parent = parent;
    if (parent != nullptr) parent->children.push_back(node);
    return node;
}

// Another writer's rewrite in place, of the same size, with a modification time laterNs past
// the old one. Both times are set: the exFAT FUSE driver ignores a new modification time
// beside UTIME_OMIT.
void RewriteSameSizeLater(const std::string& file, u64 laterNs)
{
    std::string text = ReadFileText(file);
    text[text.find("root]]")] = 'R';
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    WriteFileText(file, text);
    const u64 later = (u64)before.st_mtim.tv_sec * 1000000000u + before.st_mtim.tv_nsec + laterNs;
    struct timespec times[2] = {before.st_atim, {(time_t)(later / 1000000000u),
                                                 (long)(later % 1000000000u)}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// One reader: its tree and the file as it last read or wrote it.
struct Reader {
    boost::shared_ptr<CVEKNode> root;
    TREE_FILE_STAMP stamp;
};

class TreeFileStampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = Utf8ToWide(dir.File("mytree.vek"));
        ASSERT_TRUE(WriteTreeDataFile(path, *Node(L"root", nullptr)));
    }
    Reader Read()
    {
        Reader reader;
        EXPECT_TRUE(ReadStampedTreeDataFile(path, reader.root, &reader.stamp));
        return reader;
    }
    std::string Text() { return ReadFileText(WideToUtf8(path)); }

    TempDir dir;
    std::wstring path;
};

// The first reader adds a child and saves; the second, which read before, edits the root's
// title: its save leaves the child in the file, and after a new read both changes hold.
TEST_F(TreeFileStampTest, NoReaderSavesOverAChildTheOtherAdded)
{
    Reader first = Read();
    Reader second = Read();
    Node(L"child", first.root.get());
    ASSERT_EQ(SaveStampedTreeDataFile(path, *first.root, first.stamp), TREE_SAVED);
    const std::string withChild = Text();

    second.root->title = L"edited";
    EXPECT_EQ(SaveStampedTreeDataFile(path, *second.root, second.stamp), TREE_FILE_CHANGED);
    EXPECT_EQ(Text(), withChild);
    EXPECT_TRUE(TreeFileChangedSince(path, second.stamp));
    EXPECT_FALSE(TreeFileChangedSince(path, first.stamp));

    second = Read();
    second.root->title = L"edited";
    ASSERT_EQ(SaveStampedTreeDataFile(path, *second.root, second.stamp), TREE_SAVED);
    boost::shared_ptr<CVEKNode> back;
    ASSERT_TRUE(ReadTreeDataFile(path, back));
    EXPECT_EQ(back->title, L"edited");
    ASSERT_EQ(back->children.size(), 1u);
    EXPECT_EQ(back->children[0]->title, L"child");
    // The first reader's file is gone now in turn.
    EXPECT_EQ(SaveStampedTreeDataFile(path, *first.root, first.stamp), TREE_FILE_CHANGED);
}

// A reader's own saves follow one another without a new read.
TEST_F(TreeFileStampTest, OwnSavesFollowEachOther)
{
    Reader reader = Read();
    for (int i = 0; i < 3; ++i) {
        Node(L"child" + std::to_wstring(i), reader.root.get());
        ASSERT_EQ(SaveStampedTreeDataFile(path, *reader.root, reader.stamp), TREE_SAVED) << i;
        EXPECT_FALSE(TreeFileChangedSince(path, reader.stamp)) << i;
    }
}

// However another writer changed the file, the reader does not save over it.
TEST_F(TreeFileStampTest, EveryKindOfChangeIsNoticed)
{
    const struct {
        const char* name;
        std::function<void(const std::string& file)> change;
    } cases[] = {
        {"replaced by a save of the same size",
         [](const std::string& file) {
             std::string text = ReadFileText(file);
             text[text.find("root]]")] = 'R';
             WriteFileText(file + ".new", text);
             ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
         }},
        {"rewritten in place, same size, later time",
         [](const std::string& file) { RewriteSameSizeLater(file, 1); }},
        {"only its time changed",
         [](const std::string& file) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         }},
        {"grown", [](const std::string& file) { WriteFileText(file, ReadFileText(file) + "\n"); }},
        {"removed", [](const std::string& file) { ASSERT_EQ(unlink(file.c_str()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteTreeDataFile(path, *Node(L"root", nullptr)));
        Reader reader = Read();
        c.change(WideToUtf8(path));
        const bool existed = access(WideToUtf8(path).c_str(), F_OK) == 0;
        const std::string theirs = existed ? Text() : std::string();
        EXPECT_TRUE(TreeFileChangedSince(path, reader.stamp));
        reader.root->title = L"mine";
        EXPECT_EQ(SaveStampedTreeDataFile(path, *reader.root, reader.stamp), TREE_FILE_CHANGED);
        EXPECT_EQ(access(WideToUtf8(path).c_str(), F_OK) == 0, existed);
        if (existed) {
            EXPECT_EQ(Text(), theirs);
        }
    }
}

// A changed file that cannot be read again leaves the reader's tree and stamp as they were:
// it goes on seeing a change, and its saves stay refused, until the file can be read.
TEST_F(TreeFileStampTest, AChangedFileThatCannotBeReadLeavesTheReaderAsItWas)
{
    const struct {
        const char* name;
        std::function<void(const std::string& file)> change;
    } cases[] = {
        {"removed", [](const std::string& file) { ASSERT_EQ(unlink(file.c_str()), 0); }},
        {"garbage", [](const std::string& file) { WriteFileText(file, "<vek><VMwareNode>"); }},
        {"no tree in it",
         [](const std::string& file) { WriteFileText(file, "<?xml version=\"1.0\"?>\n<x/>\n"); }},
        {"a folder in its place",
         [](const std::string& file) {
             ASSERT_EQ(unlink(file.c_str()), 0);
             ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(WideToUtf8(path))), 0);
        ASSERT_TRUE(WriteTreeDataFile(path, *Node(L"root", nullptr)));
        Reader reader = Read();
        const CVEKNode* shown = reader.root.get();
        const TREE_FILE_STAMP before = reader.stamp;
        c.change(WideToUtf8(path));
        ASSERT_TRUE(TreeFileChangedSince(path, reader.stamp));
        EXPECT_FALSE(ReadStampedTreeDataFile(path, reader.root, &reader.stamp));
        EXPECT_EQ(reader.root.get(), shown);
        EXPECT_EQ(reader.root->title, L"root");
        EXPECT_EQ(reader.stamp.modifiedNs, before.modifiedNs);
        EXPECT_EQ(reader.stamp.inode, before.inode);
        EXPECT_TRUE(TreeFileChangedSince(path, reader.stamp));
        EXPECT_EQ(SaveStampedTreeDataFile(path, *reader.root, reader.stamp), TREE_FILE_CHANGED);
    }
}

// A tree the reader made itself (no read: a new tree data file) is written over what is there.
TEST_F(TreeFileStampTest, ANewTreeIsWrittenOverWhatIsThere)
{
    TREE_FILE_STAMP none;
    EXPECT_FALSE(TreeFileChangedSince(path, none));
    ASSERT_EQ(SaveStampedTreeDataFile(path, *Node(L"new", nullptr), none), TREE_SAVED);
    EXPECT_TRUE(none.taken);
    EXPECT_FALSE(TreeFileChangedSince(path, none));
}

// A new tree at a name where something stands asks first, a link to nothing included (it may
// have been planted to have the tree written wherever it points); once the user agrees, the
// link itself gives way to the tree file and its target is never made.
TEST_F(TreeFileStampTest, ANewTreeAtALinkToNothingAsksAndReplacesTheLink)
{
    const std::string folder = dir.File("new");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string elsewhere = dir.File("elsewhere");
    WriteFileText(elsewhere, "kept");
    const struct {
        const char* name;
        bool file;
        const char* linkTo;  // null: no link
        bool asked;
        bool staysALink;     // a link to a file is the user's own way to keep the tree elsewhere
    } cases[] = {
        {"nothing there", false, nullptr, false, false},
        {"a file", true, nullptr, true, false},
        {"a link to a file", false, "../elsewhere", true, true},
        {"a link to nothing", false, "../authorized_keys", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = folder + "/" + c.name + ".vek";
        if (c.file)
            WriteFileText(name, "old");
        if (c.linkTo != nullptr) {
            ASSERT_EQ(symlink(c.linkTo, name.c_str()), 0);
        }
        EXPECT_EQ(NewTreeReplacesSomething(Utf8ToWide(name)), c.asked);

        TREE_FILE_STAMP none;
        ASSERT_EQ(SaveStampedTreeDataFile(Utf8ToWide(name), *Node(L"new", nullptr), none),
                  TREE_SAVED);
        EXPECT_FALSE(PathExists(dir.File("authorized_keys")));
        struct stat info;
        ASSERT_EQ(lstat(name.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), c.staysALink);
        boost::shared_ptr<CVEKNode> back;
        ASSERT_TRUE(ReadTreeDataFile(Utf8ToWide(name), back));
        EXPECT_EQ(back->title, L"new");
    }
}

// The kernel forgets what it knows of every file; a FUSE driver then numbers them anew.
bool DropCaches()
{
    sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "2\n";
    out.close();
    return !out.fail();
}

u64 InodeOf(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return (u64)info.st_ino;
}

// On exFAT through FUSE a file's inode number changes once the caches are dropped or the
// drive is plugged in again: the reader still saves over the file it read and wrote (twice,
// so that the stamp of its own save holds too), and still notices another writer's save.
TEST(TreeFileStampOnExfat, RenumberedInodesAreNoChangeButAnotherWritersSaveIs)
{
    ExfatVolume volume;
    if (!volume.Mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.Error();
    if (access("/proc/sys/vm/drop_caches", W_OK) != 0)
        GTEST_SKIP() << "cannot drop the kernel's caches here";
    const std::wstring path = Utf8ToWide(volume.File("mytree.vek"));
    const struct {
        const char* name;
        bool remount;  // else the caches are dropped
        std::function<void(const std::string& file)> change;
    } cases[] = {
        {"caches dropped", false, nullptr},
        {"plugged in again", true, nullptr},
        {"another writer saved a longer tree", false,
         [](const std::string& file) { WriteFileText(file, ReadFileText(file) + "\n"); }},
        {"another writer saved the same size later", false,
         [](const std::string& file) { RewriteSameSizeLater(file, 2000000000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteTreeDataFile(path, *Node(L"root", nullptr)));
        Reader reader;
        ASSERT_TRUE(ReadStampedTreeDataFile(path, reader.root, &reader.stamp));
        if (c.change)
            c.change(WideToUtf8(path));
        const std::string before = ReadFileText(WideToUtf8(path));
        for (int round = 0; round < 2; ++round) {
            const u64 inode = InodeOf(WideToUtf8(path));
            if (c.remount) {
                ASSERT_TRUE(volume.Remount()) << volume.Error();
            } else {
                ASSERT_TRUE(DropCaches());
            }
            // Another file looked up first takes the number the tree file had.
            WriteFileText(volume.File("other" + std::to_string(round)), "x");
            InodeOf(volume.File("other" + std::to_string(round)));
            EXPECT_NE(InodeOf(WideToUtf8(path)), inode) << "not renumbered";
            reader.root->title = L"mine" + std::to_wstring(round);
            if (c.change) {
                EXPECT_TRUE(TreeFileChangedSince(path, reader.stamp));
                EXPECT_EQ(SaveStampedTreeDataFile(path, *reader.root, reader.stamp),
                          TREE_FILE_CHANGED);
                EXPECT_EQ(ReadFileText(WideToUtf8(path)), before);
            } else {
                EXPECT_FALSE(TreeFileChangedSince(path, reader.stamp));
                ASSERT_EQ(SaveStampedTreeDataFile(path, *reader.root, reader.stamp), TREE_SAVED);
                boost::shared_ptr<CVEKNode> back;
                ASSERT_TRUE(ReadTreeDataFile(path, back));
                EXPECT_EQ(back->title, reader.root->title);
            }
        }
    }
}

}  // namespace
