// Folders held for an operation: once a scope has opened a path's folder, every later step
// acts in that very folder, whatever has been swapped in under its name since; inside a scope
// only files the scope made are opened for writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "disklib/base/folder_held.h"
#include "tests/support/temp_dir.h"

namespace {

struct OPENED {
    std::vector<std::string> folders;
    std::string refuse;   // a folder the opener will not open
};

int OpenCounted(const char* folder, void* user)
{
    OPENED* opened = static_cast<OPENED*>(user);
    opened->folders.push_back(folder);
    if (opened->refuse == folder) {
        errno = EACCES;
        return -1;
    }
    return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// One scope with the counting opener, for one test.
class HeldScope {
public:
    explicit HeldScope(OPENED* opened)
    {
        FolderHeldSetOpener(OpenCounted, opened);
        FolderHeldScopeBegin();
    }
    ~HeldScope()
    {
        FolderHeldScopeEnd();
        FolderHeldSetOpener(NULL, NULL);
    }
};

bool Create(const std::string& path, const std::string& text)
{
    FILE* file = NULL;
    if (!FileCreate(path.c_str(), &file))
        return false;
    bool written = FileWriteAt(file, 0, (u32)text.size(), text.data());
    return FileClose(file) && written;
}

// errno of a write open of path; 0 when it opened.
int WriteOpenError(const std::string& path)
{
    FILE* file = NULL;
    errno = 0;
    if (!FileOpen(path.c_str(), false, &file))
        return errno == 0 ? -1 : errno;
    FileClose(file);
    return 0;
}

class FolderHeldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        work_ = dir_.File("work");
        elsewhere_ = dir_.File("elsewhere");
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(elsewhere_.c_str(), 0755), 0);
        WriteFileText(elsewhere_ + "/mine", "private");
    }

    // The checked folder moved away and a link to elsewhere put under its name.
    void SwapWorkForLink()
    {
        ASSERT_EQ(rename(work_.c_str(), dir_.File("moved").c_str()), 0);
        ASSERT_EQ(symlink(elsewhere_.c_str(), work_.c_str()), 0);
    }

    TempDir dir_;
    std::string work_;
    std::string elsewhere_;
    OPENED opened_;
};

TEST_F(FolderHeldTest, OutsideAScopePathsActAsGiven)
{
    ASSERT_TRUE(Create(work_ + "/a", "one"));
    EXPECT_EQ(WriteOpenError(work_ + "/a"), 0);
    EXPECT_TRUE(FileRename((work_ + "/a").c_str(), (work_ + "/b").c_str()));
    EXPECT_TRUE(FileExists((work_ + "/b").c_str()));
    EXPECT_TRUE(FileRemove((work_ + "/b").c_str()));
    EXPECT_FALSE(FileNameTaken((work_ + "/b").c_str()));
}

TEST_F(FolderHeldTest, AWriteInAScopeNeverFollowsALinkAtTheName)
{
    ASSERT_EQ(symlink((elsewhere_ + "/mine").c_str(), (work_ + "/link").c_str()), 0);
    HeldScope scope(&opened_);
    EXPECT_EQ(WriteOpenError(work_ + "/link"), ELOOP);
    FILE* file = NULL;
    ASSERT_TRUE(FileOpen((work_ + "/link").c_str(), true, &file));   // reading follows it
    FileClose(file);
    EXPECT_EQ(ReadFileText(elsewhere_ + "/mine"), "private");
}

// Each step after the folder was first reached, with the folder swapped for a link to
// elsewhere in between: the step acts in the folder first reached.
TEST_F(FolderHeldTest, EveryStepActsInTheFolderFirstReached)
{
    HeldScope scope(&opened_);
    ASSERT_TRUE(Create(work_ + "/temp", "new"));
    ASSERT_TRUE(Create(work_ + "/old", "old"));
    SwapWorkForLink();
    const std::string moved = dir_.File("moved");

    EXPECT_EQ(WriteOpenError(work_ + "/temp"), 0);
    EXPECT_TRUE(FileExists((work_ + "/temp").c_str()));
    EXPECT_EQ(FileLink((work_ + "/old").c_str(), (work_ + "/old_DEL").c_str()), 0);
    EXPECT_TRUE(FileRename((work_ + "/temp").c_str(), (work_ + "/old").c_str()));
    EXPECT_TRUE(FileRemove((work_ + "/old_DEL").c_str()));
    EXPECT_TRUE(FileSyncFolderOf((work_ + "/old").c_str()));
    EXPECT_TRUE(FileSyncFolderOf((work_ + "/").c_str()));   // "folder/": that folder itself
    EXPECT_TRUE(Create(work_ + "/sub/../made", "made"));

    EXPECT_EQ(ReadFileText(moved + "/old"), "new");
    EXPECT_EQ(ReadFileText(moved + "/made"), "made");
    EXPECT_FALSE(PathExists(moved + "/temp"));
    EXPECT_FALSE(PathExists(moved + "/old_DEL"));
    EXPECT_EQ(ReadFileText(elsewhere_ + "/mine"), "private");
    EXPECT_FALSE(PathExists(elsewhere_ + "/old"));
    EXPECT_FALSE(PathExists(elsewhere_ + "/made"));
    EXPECT_EQ(opened_.folders, std::vector<std::string>{work_});
}

// What stands under a made file's name by the time it is opened again for writing.
enum SWAP_KIND { SWAP_NONE, SWAP_SYMLINK, SWAP_HARD_LINK, SWAP_OTHER_FILE, SWAP_REMADE };

struct WRITE_CASE {
    const char* label;
    SWAP_KIND swap;
    int error;   // of the write open; 0 opened
};

class FolderHeldWriteTest : public FolderHeldTest,
                            public ::testing::WithParamInterface<WRITE_CASE> {};

TEST_P(FolderHeldWriteTest, OnlyAFileMadeInTheScopeIsWrittenAgain)
{
    const WRITE_CASE& c = GetParam();
    const std::string temp = work_ + "/temp";
    const std::string mine = elsewhere_ + "/mine";
    struct stat before;
    ASSERT_EQ(stat(mine.c_str(), &before), 0);
    HeldScope scope(&opened_);
    ASSERT_TRUE(Create(temp, "new"));
    if (c.swap != SWAP_NONE) {
        ASSERT_EQ(rename(temp.c_str(), (work_ + "/away").c_str()), 0);
    }
    if (c.swap == SWAP_SYMLINK) {
        ASSERT_EQ(symlink(mine.c_str(), temp.c_str()), 0);
    }
    if (c.swap == SWAP_HARD_LINK) {
        ASSERT_EQ(link(mine.c_str(), temp.c_str()), 0);
    }
    if (c.swap == SWAP_OTHER_FILE)
        WriteFileText(temp, "someone's");
    if (c.swap == SWAP_REMADE) {
        // Made again by this scope under the same name: that one is the scope's own.
        ASSERT_TRUE(Create(temp, "again"));
    }
    EXPECT_EQ(WriteOpenError(temp), c.error);
    struct stat after;
    ASSERT_EQ(stat(mine.c_str(), &after), 0);
    EXPECT_EQ(ReadFileText(mine), "private");
    EXPECT_EQ(after.st_ino, before.st_ino);
    FILE* file = NULL;
    EXPECT_TRUE(c.swap == SWAP_SYMLINK || FileOpen(temp.c_str(), true, &file));
    FileClose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, FolderHeldWriteTest,
    ::testing::Values(WRITE_CASE{"Kept", SWAP_NONE, 0},
                      WRITE_CASE{"Symlink", SWAP_SYMLINK, ELOOP},
                      WRITE_CASE{"HardLink", SWAP_HARD_LINK, EPERM},
                      WRITE_CASE{"OtherFile", SWAP_OTHER_FILE, EPERM},
                      WRITE_CASE{"Remade", SWAP_REMADE, 0}),
    [](const ::testing::TestParamInfo<WRITE_CASE>& info) { return info.param.label; });

TEST_F(FolderHeldTest, AFileNotMadeInTheScopeIsOnlyRead)
{
    WriteFileText(work_ + "/existing", "kept");
    HeldScope scope(&opened_);
    EXPECT_EQ(WriteOpenError(work_ + "/existing"), EPERM);
    FILE* file = NULL;
    ASSERT_TRUE(FileOpen((work_ + "/existing").c_str(), true, &file));
    FileClose(file);
    EXPECT_EQ(ReadFileText(work_ + "/existing"), "kept");
}

TEST_F(FolderHeldTest, AFolderTheOpenerRefusesIsNotUsed)
{
    opened_.refuse = work_;
    HeldScope scope(&opened_);
    EXPECT_FALSE(Create(work_ + "/new", "x"));
    EXPECT_FALSE(FileRemove((work_ + "/new").c_str()));
    EXPECT_FALSE(PathExists(work_ + "/new"));
    // A refusal is not kept: the opener is asked again.
    EXPECT_EQ(opened_.folders.size(), 2u);
}

TEST_F(FolderHeldTest, NestedScopesHoldUntilTheOutermostEnds)
{
    FolderHeldSetOpener(OpenCounted, &opened_);
    FolderHeldScopeBegin();
    FolderHeldScopeBegin();
    ASSERT_TRUE(Create(work_ + "/temp", "new"));
    FolderHeldScopeEnd();
    EXPECT_TRUE(FolderHeldActive());
    SwapWorkForLink();
    EXPECT_EQ(WriteOpenError(work_ + "/temp"), 0);
    FolderHeldScopeEnd();
    EXPECT_FALSE(FolderHeldActive());
    FolderHeldSetOpener(NULL, NULL);
    EXPECT_EQ(opened_.folders.size(), 1u);
    EXPECT_FALSE(PathExists(elsewhere_ + "/temp"));
}

// A refused file is taken back from the folder it was made in, even when the folder was
// swapped for a link to one holding a file of that name meanwhile (while the maker told).
TEST_F(FolderHeldTest, ARefusedNewFileIsRemovedFromTheHeldFolder)
{
    WriteFileText(elsewhere_ + "/temp", "the user's");
    HeldScope scope(&opened_);
    ASSERT_TRUE(Create(work_ + "/first", "x"));   // the folder is held from here on
    FILE_MADE_CALLBACK previous = NULL;
    void* previousUser = NULL;
    std::function<void()> swap = [this] { SwapWorkForLink(); };
    FileSetMadeCallback(
        [](const char*, void* swapNow) {
            (*static_cast<std::function<void()>*>(swapNow))();
            return false;
        },
        &swap, &previous, &previousUser);
    FILE* file = NULL;
    const bool made = FileCreateTold((work_ + "/temp").c_str(), 0644, &file);
    FileSetMadeCallback(previous, previousUser);
    EXPECT_FALSE(made);
    EXPECT_FALSE(PathExists(dir_.File("moved") + "/temp"));
    EXPECT_EQ(ReadFileText(elsewhere_ + "/temp"), "the user's");
}

// A temporary moves onto its target only as the very file it was: one swapped for a link or
// another file under its name is not moved, and the target keeps its content.
TEST_F(FolderHeldTest, ATemporaryMovesInOnlyAsTheFileItWas)
{
    HeldScope scope(&opened_);
    const std::string temp = work_ + "/temp";
    const std::string target = work_ + "/target";
    WriteFileText(target, "old");
    ASSERT_TRUE(Create(temp, "new"));
    struct stat made;
    ASSERT_EQ(lstat(temp.c_str(), &made), 0);
    ASSERT_EQ(rename(temp.c_str(), (work_ + "/away").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere_ + "/mine").c_str(), temp.c_str()), 0);
    EXPECT_EQ(FileRenameIdentity(temp.c_str(), target.c_str(), made.st_dev, made.st_ino), -1);
    EXPECT_EQ(ReadFileText(target), "old");
    ASSERT_EQ(unlink(temp.c_str()), 0);
    ASSERT_EQ(rename((work_ + "/away").c_str(), temp.c_str()), 0);
    EXPECT_EQ(FileRenameIdentity(temp.c_str(), target.c_str(), made.st_dev, made.st_ino), 0);
    EXPECT_EQ(ReadFileText(target), "new");
    EXPECT_EQ(ReadFileText(elsewhere_ + "/mine"), "private");
}

}  // namespace
