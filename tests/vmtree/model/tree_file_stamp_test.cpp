// Two readers of one tree data file, as two tabs, two runs or two users have it: a reader
// saves only over the file it read or wrote last, whichever way another writer changed it.
#include "vmtree/model/tree_file_stamp.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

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
         [](const std::string& file) {
             std::string text = ReadFileText(file);
             text[text.find("root]]")] = 'R';
             struct stat before;
             ASSERT_EQ(stat(file.c_str(), &before), 0);
             WriteFileText(file, text);
             struct timespec times[2] = {before.st_atim, before.st_mtim};
             times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         }},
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

}  // namespace
