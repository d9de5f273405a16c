// File replacement records: commit and rollback of entries, slots, lists, groups and VMDK
// file sets on real files, with failures injected between the steps.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <type_traits>
#include <vector>

#include "disklib/base/file_replace.h"
#include "disklib/base/memory.h"
#include "tests/support/temp_dir.h"

namespace {

// 0: link works; else link fails with this error, as on a file system without hard links.
int g_linkError = 0;

}  // namespace

// Replaces link for the whole test binary. The real function is looked up once via RTLD_NEXT.
// While g_linkError is set, every call fails with that errno without touching the file system, so
// commit sees what a file system without hard links reports.
extern "C" int link(const char* from, const char* to) noexcept
{
    typedef int (*LINK)(const char*, const char*);
    static LINK real = reinterpret_cast<LINK>(dlsym(RTLD_NEXT, "link"));
    if (g_linkError != 0) {
        errno = g_linkError;
        return -1;
    }
    return real(from, to);
}

namespace {

// An entry's text buffers point into its own storage (checked after Init below). A copied or moved
// entry would keep pointers into the old object, so these traits must stay deleted.
static_assert(!std::is_copy_constructible<FILE_REPLACE_ENTRY>::value &&
                  !std::is_move_constructible<FILE_REPLACE_ENTRY>::value &&
                  !std::is_copy_assignable<FILE_REPLACE_ENTRY>::value &&
                  !std::is_move_assignable<FILE_REPLACE_ENTRY>::value,
              "an entry's buffers point into itself");
// A slot embeds an entry, so it inherits the same restriction.
static_assert(!std::is_copy_constructible<FILE_REPLACE_SLOT>::value &&
                  !std::is_move_constructible<FILE_REPLACE_SLOT>::value,
              "a slot holds an entry");
// The set embeds the descriptor slot and so cannot be copied or move-assigned.
static_assert(!std::is_copy_constructible<VMDK_FILE_SET>::value &&
                  !std::is_move_assignable<VMDK_FILE_SET>::value,
              "a set holds a slot");
// Groups and lists own their items arrays; a shallow copy would give two owners of one allocation.
static_assert(!std::is_copy_constructible<FILE_REPLACE_GROUP>::value &&
                  !std::is_copy_constructible<FILE_REPLACE_LIST>::value,
              "a copy would free the items twice");

// Builds a non-owning view whose length comes from strlen, without the terminator.
TEXT_VIEW View(const char* text)
{
    return TEXT_VIEW{text, (u32)strlen(text)};
}

// The suffixes as views for SetPaths and Commit. Temp() and Del() build the same names as strings
// so the tests can check the files.
const TEXT_VIEW kTemp = View(FILE_REPLACE_TEMP_SUFFIX);
const TEXT_VIEW kDel = View(FILE_REPLACE_DELETE_SUFFIX);

std::string Temp(const std::string& target)
{
    return target + FILE_REPLACE_TEMP_SUFFIX;
}

std::string Del(const std::string& target)
{
    return target + FILE_REPLACE_DELETE_SUFFIX;
}

// Fills the entry for target the way the chain operations do; with content, the temporary
// file is created holding it.
void Prepare(FILE_REPLACE_ENTRY* entry, const std::string& target, const char* content)
{
    // Init must come first, so that the buffers point at the entry's storage before SetPaths
    // writes the names.
    FileReplaceEntryInit(entry);
    TEXT_VIEW path = View(target.c_str());
    ASSERT_TRUE(FileReplaceEntrySetPaths(entry, &path, &kTemp));
    if (content != nullptr)
        WriteFileText(Temp(target), content);
}

void PrepareSlot(FILE_REPLACE_SLOT* slot, const std::string& target, const char* content)
{
    // active is set by hand because slot commit and rollback do nothing for an inactive slot.
    FileReplaceSlotInit(slot);
    Prepare(&slot->entry, target, content);
    slot->active = 1;
}

// Names in the folder that a finished change must not leave behind.
std::vector<std::string> Leftovers(const TempDir& dir)
{
    // Collects every name containing a temporary or displaced suffix. readdir returning null ends
    // the scan.
    std::vector<std::string> names;
    DIR* folder = opendir(dir.Path().c_str());
    if (folder == nullptr)
        return names;
    while (dirent* item = readdir(folder)) {
        std::string name = item->d_name;
        if (name.find("_VEK_TEMP") != std::string::npos ||
            name.find("_VEK_DEL") != std::string::npos)
            names.push_back(name);
    }
    closedir(folder);
    return names;
}

// A rename onto a non-empty folder fails even for root.
void BlockName(const std::string& path)
{
    // mkdir -p makes both the name and a child in it. The child keeps the folder non-empty, so
    // neither a rename onto the name nor removing it can succeed.
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(path + "/x")));
}

std::vector<unsigned char> Bytes(size_t size, unsigned seed)
{
    // The seed makes each file's bytes differ from the others', so any swap of contents between
    // files shows up in a comparison.
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (unsigned char)(i * 31 + seed + i / 253);
    return bytes;
}

// One commit scenario: whether the target and the temporary exist, the two removal flags passed to
// commit, and what must be left under the target and displaced names afterwards.
struct CommitCase {
    const char* name;
    bool targetExists;
    bool withTemporary;
    bool removeOld;
    bool removeVariant;
    const char* expectTarget;     // content, or nullptr when the target must not exist
    const char* expectDisplaced;  // content, or nullptr when target_VEK_DEL must not exist
};

// Hard links where the file system has them (the target never disappears), two renames
// where it has none (FAT and exFAT answer EPERM): the same outcome either way.
struct LinkMode {
    const char* name;
    int linkError;
};
// Each commit case runs once with real hard links and once for each error that a file system
// without them returns.
const LinkMode kLinkModes[] = {{"hard link", 0}, {"no hard links (EPERM)", EPERM},
                               {"no hard links (EOPNOTSUPP)", EOPNOTSUPP}};

struct LinkScope {
    // The destructor puts link back, so later cases and the helpers that call link get the real
    // function.
    explicit LinkScope(const LinkMode& mode) { g_linkError = mode.linkError; }
    ~LinkScope() { g_linkError = 0; }
};

TEST(FileReplaceEntry, CommitMovesTargetAsideAndTemporaryIntoPlace)
{
    // With no temporary, the flags decide the target's fate. removeOld alone deletes it;
    // removeVariant without removeOld moves it to the displaced name. In the "keep old" case,
    // removeOld false leaves "old" under the displaced name.
    const CommitCase cases[] = {
        {"replace, remove old", true, true, true, false, "new", nullptr},
        {"replace, other remove variant", true, true, true, true, "new", nullptr},
        {"replace, keep old", true, true, false, false, "new", "old"},
        {"no target yet", false, true, true, false, "new", nullptr},
        {"no temporary: remove target", true, false, true, false, nullptr, nullptr},
        {"no temporary: keep target aside", true, false, false, true, nullptr, "old"},
        {"nothing at all", false, false, true, false, nullptr, nullptr},
    };
    for (const LinkMode& mode : kLinkModes) {
        LinkScope scope(mode);
        for (const CommitCase& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            TempDir dir;
            std::string target = dir.File("d.vmdk");
            if (c.targetExists)
                WriteFileText(target, "old");
            FILE_REPLACE_ENTRY entry;
            Prepare(&entry, target, c.withTemporary ? "new" : nullptr);
            // A temporary length of 0 marks the entry as having no new file, so commit deals only
            // with the target.
            if (!c.withTemporary)
                entry.temporary.length = 0;
            EXPECT_EQ(DISK_OK,
                      FileReplaceEntryCommit(&entry, &kDel, c.removeOld, c.removeVariant));
            EXPECT_EQ(c.expectTarget != nullptr, PathExists(target));
            if (c.expectTarget != nullptr) {
                EXPECT_EQ(c.expectTarget, ReadFileText(target));
            }
            EXPECT_EQ(c.expectDisplaced != nullptr, PathExists(Del(target)));
            if (c.expectDisplaced != nullptr) {
                EXPECT_EQ(c.expectDisplaced, ReadFileText(Del(target)));
            }
            // In every case, including the ones that succeed, no temporary may be left behind.
            EXPECT_FALSE(PathExists(Temp(target)));
        }
    }
}

// The new file takes the old one's mode; a displaced file an earlier commit left beside a
// whole target is replaced, never renamed over; a link that fails for another reason stops
// the commit with the target as it was.
TEST(FileReplaceEntry, CommitKeepsModes)
{
    for (const LinkMode& mode : kLinkModes) {
        SCOPED_TRACE(mode.name);
        LinkScope scope(mode);
        // The temporary is written with the default mode. A matching mode afterwards can only come
        // from commit carrying the old file's bits over.
        for (mode_t bits : {0600, 0640, 0644}) {
            TempDir dir;
            std::string target = dir.File("d.vmdk");
            WriteFileText(target, "old");
            ASSERT_EQ(chmod(target.c_str(), bits), 0);
            FILE_REPLACE_ENTRY entry;
            Prepare(&entry, target, "new");
            EXPECT_EQ(DISK_OK, FileReplaceEntryCommit(&entry, &kDel, false, false));
            EXPECT_EQ("new", ReadFileText(target));
            EXPECT_EQ("old", ReadFileText(Del(target)));
            struct stat info;
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, bits);
        }
    }
    TempDir dir;
    std::string target = dir.File("d.vmdk");
    WriteFileText(target, "old");
    FILE_REPLACE_ENTRY entry;
    Prepare(&entry, target, "new");
    // EIO is not one of the no-hard-link errors, so commit must not fall back to renames. It fails
    // with both files exactly as before.
    g_linkError = EIO;
    EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryCommit(&entry, &kDel, true, false));
    g_linkError = 0;
    EXPECT_EQ("old", ReadFileText(target));
    EXPECT_EQ("new", ReadFileText(Temp(target)));
}

TEST(FileReplaceEntry, EmptyTargetAndOverlongNamesTouchNothing)
{
    TempDir dir;
    FILE_REPLACE_ENTRY entry;
    // A fresh entry has empty paths, full capacity, and buffers pointing at its own storage.
    // Committing such an entry is a successful no-op.
    FileReplaceEntryInit(&entry);
    EXPECT_EQ(0u, entry.target.length);
    EXPECT_EQ((u32)FILE_REPLACE_PATH_CAPACITY, entry.target.capacity);
    EXPECT_EQ(entry.targetStorage, entry.target.data);
    EXPECT_EQ(entry.temporaryStorage, entry.temporary.data);
    EXPECT_EQ(DISK_OK, FileReplaceEntryCommit(&entry, &kDel, true, false));

    // 4,090 bytes of target leave no room for "_VEK_DEL" in the displaced name.
    std::string target = dir.Path() + "/";
    // Here SetPaths refuses the target plus the temporary suffix and leaves both lengths at 0,
    // rather than a half-filled entry.
    target += std::string(4090 - target.size(), 'a');
    ASSERT_EQ(4090u, target.size());
    TEXT_VIEW path = View(target.c_str());
    EXPECT_FALSE(FileReplaceEntrySetPaths(&entry, &path, &kTemp)) << "target_VEK_TEMP too long";
    EXPECT_EQ(0u, entry.target.length);
    EXPECT_EQ(0u, entry.temporary.length);

    // An empty suffix makes the temporary name as long as the target, so SetPaths accepts it.
    // Commit then cannot build the displaced name and returns DISK_ERR_ARGUMENT before touching
    // any file, as the unchanged "keep" file and the empty folder show.
    TEXT_VIEW empty = View("");
    ASSERT_TRUE(FileReplaceEntrySetPaths(&entry, &path, &empty));
    entry.temporary.length = 0;
    WriteFileText(dir.File("keep"), "keep");
    EXPECT_EQ(DISK_ERR_ARGUMENT, FileReplaceEntryCommit(&entry, &kDel, true, false));
    EXPECT_EQ("keep", ReadFileText(dir.File("keep")));
    EXPECT_TRUE(Leftovers(dir).empty());
}

TEST(FileReplaceEntry, FailedCommitKeepsTheOriginalUnderItsName)
{
    const std::vector<unsigned char> original = Bytes(70000, 3);
    // Each case damages the prepared state between prepare and commit. temporaryStays tells
    // whether the temporary can still exist afterwards.
    struct Case {
        const char* name;
        void (*inject)(const std::string& target);
        bool temporaryStays;
    } cases[] = {
        {"temporary removed behind its back",
         [](const std::string& target) { ASSERT_EQ(0, remove(Temp(target).c_str())); }, false},
        {"displaced name taken by a folder", [](const std::string& target) { BlockName(Del(target)); },
         true},
    };
    // Either way commit fails with DISK_ERR_CREATE, and the target keeps its 70000 original bytes.
    // When the displaced name is blocked, commit stops before moving anything, so the temporary
    // stays too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string target = dir.File("d-flat.vmdk");
        WriteFileBytes(target, original);
        FILE_REPLACE_ENTRY entry;
        Prepare(&entry, target, "new");
        c.inject(target);
        EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryCommit(&entry, &kDel, true, false));
        EXPECT_EQ(original, ReadFileBytes(target));
        EXPECT_EQ(c.temporaryStays, PathExists(Temp(target)));
    }
}

// A file outside the disk's folder that someone would have the operation change: after
// any refused step it must keep its bytes, mode and owner.
struct Victim {
    // Members are built in declaration order: the folder first, then the path inside it, then the
    // stat snapshot the constructor fills. ExpectUntouched compares mode, uid and gid with that
    // snapshot.
    TempDir elsewhere;
    std::string path = elsewhere.File("private");
    struct stat before = {};

    Victim()
    {
        WriteFileText(path, "private bytes");
        EXPECT_EQ(0, chmod(path.c_str(), 0600));
        EXPECT_EQ(0, stat(path.c_str(), &before));
    }

    void ExpectUntouched() const
    {
        EXPECT_EQ("private bytes", ReadFileText(path));
        struct stat now;
        ASSERT_EQ(0, stat(path.c_str(), &now));
        EXPECT_EQ(before.st_mode, now.st_mode);
        EXPECT_EQ(before.st_uid, now.st_uid);
        EXPECT_EQ(before.st_gid, now.st_gid);
    }
};

// As root the target belongs to nobody, so that a prepare that followed the planted name
// would visibly give the victim the target's owner; the mode differs either way.
void OwnTargetByNobody(const std::string& target)
{
    // 0666 differs from the victim's 0600, so any mode copied onto the victim would show. The
    // chown to 65534 happens only as root, where it is permitted.
    ASSERT_EQ(0, chmod(target.c_str(), 0666));
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(target.c_str(), 65534, 65534));
    }
}

// Someone else's name for victim where the operation's temporary was.
void SwapForLink(const std::string& temporary, const std::string& victim)
{
    // The temporary's name now belongs to a symbolic link to the victim.
    ASSERT_EQ(0, remove(temporary.c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), temporary.c_str()));
}

void SwapForHardLink(const std::string& temporary, const std::string& victim)
{
    // This link call goes through the wrapper above and reaches the real link only while
    // g_linkError is 0. It also needs the victim on the same file system.
    ASSERT_EQ(0, remove(temporary.c_str()));
    ASSERT_EQ(0, link(victim.c_str(), temporary.c_str()));
}

// What someone puts under a name the operation uses (victim: a file to lure it to), and
// whether the step may go on.
struct PlantCase {
    const char* name;
    void (*plant)(const std::string& name, const std::string& victim);
    bool proceeds;
};

TEST(FileReplaceEntry, PrepareTakesOnlyTheFileTheOperationMade)
{
    // A plain temporary must be accepted. A symbolic or hard link to another file under the
    // temporary name must be refused.
    const PlantCase cases[] = {
        {"regular file", [](const std::string&, const std::string&) {}, true},
        {"symbolic link to a victim", SwapForLink, false},
        {"hard link to a victim", SwapForHardLink, false},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The hard link must stay on one file system: the victim lives beside the target.
        Victim victim;
        std::string sameFolderVictim = dir.File("victim");
        // The victim is moved beside the target and its path updated, so ExpectUntouched checks
        // the moved file.
        ASSERT_EQ(0, rename(victim.path.c_str(), sameFolderVictim.c_str()));
        victim.path = sameFolderVictim;
        std::string target = dir.File("d.vmdk");
        WriteFileText(target, "old");
        OwnTargetByNobody(target);
        FILE_REPLACE_ENTRY entry;
        Prepare(&entry, target, "new");
        c.plant(Temp(target), victim.path);
        // Prepare, CheckTemporary and FindObstacle must agree. A planted link is refused by both
        // checks and reported as TEMPORARY_SWAPPED.
        EXPECT_EQ(c.proceeds ? DISK_OK : DISK_ERR_CREATE, FileReplaceEntryPrepare(&entry));
        EXPECT_EQ(c.proceeds ? DISK_OK : DISK_ERR_CREATE, FileReplaceEntryCheckTemporary(&entry));
        EXPECT_EQ(c.proceeds ? FILE_REPLACE_NO_OBSTACLE : FILE_REPLACE_TEMPORARY_SWAPPED,
                  FileReplaceEntryFindObstacle(&entry));
        victim.ExpectUntouched();
        EXPECT_EQ("old", ReadFileText(target));
        // On success prepare has given the temporary the target's mode 0666. Because that differs
        // from the victim's 0600, a prepare that followed a planted name would have changed the
        // victim visibly.
        if (c.proceeds) {
            struct stat info;
            ASSERT_EQ(0, stat(Temp(target).c_str(), &info));
            EXPECT_EQ(0666u, info.st_mode & 07777) << "the target's mode";
        }
    }
}

TEST(FileReplaceEntry, TemporarySwappedAfterThePrepareIsNeverMovedIn)
{
    const PlantCase cases[] = {
        {"symbolic link to a victim", SwapForLink, false},
        {"another regular file",
         [](const std::string& temporary, const std::string&) {
             std::string other = temporary + ".other";
             WriteFileText(other, "someone else's");
             ASSERT_EQ(0, rename(other.c_str(), temporary.c_str()));
         },
         false},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Victim victim;
        // As root the victim belongs to uid 0 and gid 0, so a chown through a planted name would
        // change them.
        if (geteuid() == 0) {
            ASSERT_EQ(0, chown(victim.path.c_str(), 0, 0));
        }
        std::string target = dir.File("d.vmdk");
        const std::vector<unsigned char> original = Bytes(70000, 5);
        WriteFileBytes(target, original);
        OwnTargetByNobody(target);
        FILE_REPLACE_ENTRY entry;
        Prepare(&entry, target, "new");
        // Both checks pass before the swap. The second CheckTemporary must still see the swap made
        // after an earlier successful check.
        ASSERT_EQ(DISK_OK, FileReplaceEntryPrepare(&entry));
        ASSERT_EQ(DISK_OK, FileReplaceEntryCheckTemporary(&entry));
        c.plant(Temp(target), victim.path);
        EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryCheckTemporary(&entry));
        EXPECT_EQ(FILE_REPLACE_TEMPORARY_SWAPPED, FileReplaceEntryFindObstacle(&entry));
        // Commit refuses as well. The target keeps its bytes and stays a regular file, and no
        // displaced name appears, so commit stopped before moving the target aside.
        EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryCommit(&entry, &kDel, true, false));
        EXPECT_EQ(original, ReadFileBytes(target));
        struct stat info;
        ASSERT_EQ(0, lstat(target.c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the target never becomes the planted name";
        EXPECT_FALSE(PathExists(Del(target)));
        victim.ExpectUntouched();
        // Rollback returns DISK_OK here, and the victim must still be unchanged after it.
        EXPECT_EQ(DISK_OK, FileReplaceEntryRollback(&entry));
        victim.ExpectUntouched();
    }
}

// What a commit cut short or someone else left under the displaced name of an existing
// target may be another change's: the prepare and the commit leave it as it is, never follow
// it, and stop before any rename.
TEST(FileReplaceEntry, ATakenDisplacedNameIsLeftAloneAndStopsTheChange)
{
    // Whatever occupies the displaced name, whether file, link, FIFO or folder, blocks the change.
    const PlantCase cases[] = {
        {"file", [](const std::string& displaced, const std::string&) {
             WriteFileText(displaced, "stale");
         }, false},
        {"symbolic link", [](const std::string& displaced, const std::string& victim) {
             ASSERT_EQ(0, symlink(victim.c_str(), displaced.c_str()));
         }, false},
        {"FIFO", [](const std::string& displaced, const std::string&) {
             ASSERT_EQ(0, mkfifo(displaced.c_str(), 0600));
         }, false},
        {"folder", [](const std::string& displaced, const std::string&) { BlockName(displaced); },
         false},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Victim victim;
        std::string target = dir.File("d.vmdk");
        WriteFileText(target, "old");
        c.plant(Del(target), victim.path);
        struct stat planted;
        // lstat records the planted object itself without following a link. Comparing inode and
        // mode afterwards proves the same object was left in place.
        ASSERT_EQ(0, lstat(Del(target).c_str(), &planted));
        FILE_REPLACE_ENTRY entry;
        Prepare(&entry, target, "new");
        EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryPrepare(&entry));
        EXPECT_EQ(FILE_REPLACE_DISPLACED_TAKEN, FileReplaceEntryFindObstacle(&entry));
        EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryCommit(&entry, &kDel, true, false));
        struct stat after;
        ASSERT_EQ(0, lstat(Del(target).c_str(), &after));
        EXPECT_EQ(planted.st_ino, after.st_ino);
        EXPECT_EQ(planted.st_mode, after.st_mode);
        // Only a regular file is read back; reading the FIFO would block.
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ("stale", ReadFileText(Del(target)));
        }
        EXPECT_EQ("old", ReadFileText(target));
        victim.ExpectUntouched();
        FileReplaceEntryRollback(&entry);
    }
}

// Without its target a displaced file may be the only copy left (a commit without hard
// links cut short between its renames): the prepare leaves it.
TEST(FileReplaceEntry, PrepareKeepsTheDisplacedFileOfAMissingTarget)
{
    TempDir dir;
    std::string target = dir.File("d.vmdk");
    // Only the displaced file exists and there is no target. Prepare succeeds, keeps that file,
    // and reports no obstacle.
    WriteFileText(Del(target), "only copy");
    FILE_REPLACE_ENTRY entry;
    Prepare(&entry, target, "new");
    EXPECT_EQ(DISK_OK, FileReplaceEntryPrepare(&entry));
    EXPECT_EQ("only copy", ReadFileText(Del(target)));
    EXPECT_EQ(FILE_REPLACE_NO_OBSTACLE, FileReplaceEntryFindObstacle(&entry));
    EXPECT_EQ(DISK_OK, FileReplaceEntryRollback(&entry));
}

// Content only, no terminator: commit and rollback terminate the paths themselves.
void SetUnterminated(TEXT_BUFFER* buffer, const std::string& text)
{
    // Filling the whole buffer with 'x' first guarantees no terminator follows the text. Code that
    // relied on one would read the x's as part of the path.
    memset(buffer->data, 'x', buffer->capacity);
    memcpy(buffer->data, text.data(), text.size());
    buffer->length = (u32)text.size();
}

TEST(FileReplaceEntry, FailedCommitIntoMissingFolder)
{
    TempDir dir;
    FILE_REPLACE_ENTRY entry;
    FileReplaceEntryInit(&entry);
    std::string temporary = dir.File("d.vmdk_VEK_TEMP");
    // The target's folder does not exist, so moving the temporary in fails. The temporary keeps
    // "new", and rollback then removes it with DISK_OK.
    SetUnterminated(&entry.target, dir.File("gone/d.vmdk"));
    SetUnterminated(&entry.temporary, temporary);
    WriteFileText(temporary, "new");
    EXPECT_EQ(DISK_ERR_CREATE, FileReplaceEntryCommit(&entry, &kDel, true, false));
    EXPECT_EQ("new", ReadFileText(temporary)) << "the new content is not lost either";
    EXPECT_EQ(DISK_OK, FileReplaceEntryRollback(&entry));
    EXPECT_TRUE(Leftovers(dir).empty());

    std::string target = dir.File("d.vmdk");
    WriteFileText(target, "old");
    // The same entry, refilled, commits normally after the earlier failure.
    SetUnterminated(&entry.target, target);
    SetUnterminated(&entry.temporary, temporary);
    WriteFileText(temporary, "new");
    EXPECT_EQ(DISK_OK, FileReplaceEntryCommit(&entry, &kDel, true, false));
    EXPECT_EQ("new", ReadFileText(target));
    EXPECT_TRUE(Leftovers(dir).empty());
}

TEST(FileReplaceSlot, RollbackRemovesOnlyTheTemporaryOnce)
{
    TempDir dir;
    std::string target = dir.File("d.vmdk");
    WriteFileText(target, "old");
    FILE_REPLACE_SLOT slot;
    // An Init'd slot is inactive, so rollback and commit both succeed without touching anything.
    FileReplaceSlotInit(&slot);
    EXPECT_EQ(0, slot.active);
    EXPECT_EQ(DISK_OK, FileReplaceSlotRollback(&slot)) << "inactive: nothing to do";
    EXPECT_EQ(DISK_OK, FileReplaceSlotCommit(&slot, &kDel, true, false));

    PrepareSlot(&slot, target, "new");
    // Rollback removes the temporary and clears active. A second rollback or a commit therefore
    // leaves alone the new file later written under the temporary name.
    EXPECT_EQ(DISK_OK, FileReplaceSlotRollback(&slot));
    EXPECT_EQ(0, slot.active);
    EXPECT_EQ("old", ReadFileText(target));
    EXPECT_TRUE(Leftovers(dir).empty());
    WriteFileText(Temp(target), "someone else's");
    EXPECT_EQ(DISK_OK, FileReplaceSlotRollback(&slot)) << "a second rollback does nothing";
    EXPECT_EQ(DISK_OK, FileReplaceSlotCommit(&slot, &kDel, true, false));
    EXPECT_EQ("someone else's", ReadFileText(Temp(target)));
    EXPECT_EQ("old", ReadFileText(target));

    // An all-zero slot behaves as an inactive one.
    FILE_REPLACE_SLOT zeroed = {};
    EXPECT_EQ(DISK_OK, FileReplaceSlotCommit(&zeroed, &kDel, true, false));
    EXPECT_EQ(DISK_OK, FileReplaceSlotRollback(&zeroed));

    // Even when removing the temporary fails, rollback clears active and reports DISK_ERR_CREATE,
    // so a repeated rollback does nothing.
    PrepareSlot(&slot, target, "gone");
    ASSERT_EQ(0, remove(Temp(target).c_str()));
    EXPECT_EQ(DISK_ERR_CREATE, FileReplaceSlotRollback(&slot)) << "the removal failed";
    EXPECT_EQ(0, slot.active);
}

TEST(FileReplaceGroup, CommitStopsAtTheFirstFailure)
{
    TempDir dir;
    const std::string targets[3] = {dir.File("a"), dir.File("b"), dir.File("c")};
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    // Reserve allocates three slots; the test fills them and raises count itself.
    ASSERT_TRUE(FileReplaceGroupReserve(&group, 3));
    for (int i = 0; i < 3; i++) {
        WriteFileText(targets[i], "old");
        PrepareSlot(&group.items[i], targets[i], "new");
        group.count++;
    }
    // With b's displaced name blocked, commit goes in order: a is replaced, b fails, c is never
    // reached and keeps its temporary. The group is freed anyway, and a leaves no displaced file
    // because removeOld is true.
    BlockName(Del(targets[1]));
    EXPECT_EQ(DISK_ERR_CREATE, FileReplaceGroupCommit(&group, &kDel, true, false));
    EXPECT_EQ(0u, group.count);
    EXPECT_EQ(nullptr, group.items);
    EXPECT_EQ("new", ReadFileText(targets[0]));
    EXPECT_EQ("old", ReadFileText(targets[1]));
    EXPECT_EQ("old", ReadFileText(targets[2]));
    EXPECT_TRUE(PathExists(Temp(targets[2]))) << "entries after the failure stay as they are";
    EXPECT_FALSE(PathExists(Del(targets[0])));
}

TEST(FileReplaceGroup, RollbackRemovesEveryTemporaryItCan)
{
    TempDir dir;
    std::vector<std::vector<unsigned char>> originals;
    std::vector<std::string> targets;
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    // The second reserve replaces the first with 4 fresh, inactive slots. Slot 3 is never
    // prepared, so rollback has nothing to remove there.
    ASSERT_TRUE(FileReplaceGroupReserve(&group, 5));
    ASSERT_TRUE(FileReplaceGroupReserve(&group, 4)) << "a second reserve replaces the first";
    for (u32 i = 0; i < 4; i++) {
        targets.push_back(dir.File("disk-s00" + std::to_string(i) + ".vmdk"));
        originals.push_back(Bytes(4096 + i, i));
        WriteFileBytes(targets[i], originals[i]);
        EXPECT_EQ(0, group.items[i].active);
        if (i != 3)  // the last slot's temporary was never made: it stays inactive
            PrepareSlot(&group.items[i], targets[i], "new");
        group.count++;
    }
    // The first and second temporaries go wrong; the third must still be removed.
    ASSERT_EQ(0, remove(Temp(targets[0]).c_str()));
    ASSERT_EQ(0, remove(Temp(targets[1]).c_str()));
    BlockName(Temp(targets[1]));
    EXPECT_EQ(DISK_ERR_CREATE, FileReplaceGroupRollback(&group));
    EXPECT_EQ(0u, group.count);
    EXPECT_EQ(nullptr, group.items);
    EXPECT_FALSE(PathExists(Temp(targets[2])));
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(originals[i], ReadFileBytes(targets[i]));

    // Reserving 0 succeeds, and rolling back an empty group is DISK_OK.
    ASSERT_TRUE(FileReplaceGroupReserve(&group, 0));
    EXPECT_EQ(DISK_OK, FileReplaceGroupRollback(&group)) << "an empty group";
}

TEST(FileReplaceGroup, ReserveRefusesCountsWhoseSizeOverflows)
{
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    // 0xFFFFFFFF slots cannot be sized. The failed reserve frees the two earlier slots rather than
    // keeping them.
    ASSERT_TRUE(FileReplaceGroupReserve(&group, 2));
    EXPECT_FALSE(FileReplaceGroupReserve(&group, 0xFFFFFFFFu));
    EXPECT_EQ(nullptr, group.items) << "the earlier items are freed, not kept half-valid";
    EXPECT_EQ(0u, group.count);
    FILE_REPLACE_LIST list;
    FileReplaceListInit(&list);
    // The list refuses 0x80000000 entries and leaves items null.
    EXPECT_FALSE(FileReplaceListReserve(&list, 0x80000000u));
    EXPECT_EQ(nullptr, list.items);
}

TEST(FileReplaceList, CommitAndRollbackWorkOnEveryEntry)
{
    TempDir dir;
    FILE_REPLACE_LIST list;
    FileReplaceListInit(&list);
    // List items are plain entries with no active flag, so Prepare fills them directly.
    ASSERT_TRUE(FileReplaceListReserve(&list, 3));
    std::vector<std::string> targets;
    for (u32 i = 0; i < 3; i++) {
        targets.push_back(dir.File("e" + std::to_string(i)));
        WriteFileText(targets[i], "old");
        Prepare(&list.items[i], targets[i], "new");
        list.count++;
    }
    // The list commits every entry, then frees its items.
    EXPECT_EQ(DISK_OK, FileReplaceListCommit(&list, &kDel, true, false));
    EXPECT_EQ(0u, list.count);
    EXPECT_EQ(nullptr, list.items);
    for (const std::string& target : targets)
        EXPECT_EQ("new", ReadFileText(target));
    EXPECT_TRUE(Leftovers(dir).empty());

    ASSERT_TRUE(FileReplaceListReserve(&list, 3));
    for (u32 i = 0; i < 3; i++) {
        Prepare(&list.items[i], targets[i], "newer");
        list.count++;
    }
    // The first temporary is gone, so rollback reports DISK_ERR_CREATE. It still removes the other
    // two, and the targets keep "new" from the first commit.
    ASSERT_EQ(0, remove(Temp(targets[0]).c_str()));
    EXPECT_EQ(DISK_ERR_CREATE, FileReplaceListRollback(&list));
    EXPECT_EQ(nullptr, list.items);
    EXPECT_TRUE(Leftovers(dir).empty()) << "the later temporaries are removed too";
    for (const std::string& target : targets)
        EXPECT_EQ("new", ReadFileText(target));
}

// A split disk: descriptor d.vmdk over extents d-s001.vmdk and d-s002.vmdk.
struct SplitDisk {
    // Members are built in order: the folder, the three paths, then distinct old contents (the
    // extents are 65536 and 65537 bytes). The constructor writes those contents and prepares a
    // temporary for each file: the descriptor as a slot, the extents as list entries.
    TempDir dir;
    std::string descriptor = dir.File("d.vmdk");
    std::string extents[2] = {dir.File("d-s001.vmdk"), dir.File("d-s002.vmdk")};
    std::vector<unsigned char> oldDescriptor = Bytes(900, 1);
    std::vector<unsigned char> oldExtents[2] = {Bytes(65536, 2), Bytes(65537, 3)};
    VMDK_FILE_SET set;

    SplitDisk()
    {
        WriteFileBytes(descriptor, oldDescriptor);
        WriteFileBytes(extents[0], oldExtents[0]);
        WriteFileBytes(extents[1], oldExtents[1]);
        VmdkFileSetInit(&set);
        PrepareSlot(&set.descriptor, descriptor, "new descriptor");
        EXPECT_TRUE(FileReplaceListReserve(&set.extents, 2));
        for (u32 i = 0; i < 2; i++) {
            Prepare(&set.extents.items[i], extents[i], i == 0 ? "new 1" : "new 2");
            set.extents.count++;
        }
    }

    // The state any commit or rollback of the set must leave: descriptor inactive, extent list
    // freed.
    void ExpectEmpty()
    {
        EXPECT_EQ(0, set.descriptor.active);
        EXPECT_EQ(0u, set.extents.count);
        EXPECT_EQ(nullptr, set.extents.items);
    }

    void ExpectOriginals()
    {
        EXPECT_EQ(oldDescriptor, ReadFileBytes(descriptor));
        EXPECT_EQ(oldExtents[0], ReadFileBytes(extents[0]));
        EXPECT_EQ(oldExtents[1], ReadFileBytes(extents[1]));
    }
};

TEST(VmdkFileSet, CommitReplacesEveryFile)
{
    SplitDisk disk;
    // All three files are replaced, and no temporary or displaced name remains.
    EXPECT_EQ(DISK_OK, VmdkFileSetCommit(&disk.set, &kDel, false));
    disk.ExpectEmpty();
    EXPECT_EQ("new descriptor", ReadFileText(disk.descriptor));
    EXPECT_EQ("new 1", ReadFileText(disk.extents[0]));
    EXPECT_EQ("new 2", ReadFileText(disk.extents[1]));
    EXPECT_TRUE(Leftovers(disk.dir).empty());
}

TEST(VmdkFileSet, FailedExtentCommitLeavesTheOldDescriptor)
{
    SplitDisk disk;
    // Extent 1's temporary is removed. Commit replaces extent 0, fails on extent 1 and leaves the
    // old descriptor, so the descriptor is never switched over failed extents. The set is emptied
    // anyway.
    ASSERT_EQ(0, remove(Temp(disk.extents[1]).c_str()));
    EXPECT_EQ(DISK_ERR_CREATE, VmdkFileSetCommit(&disk.set, &kDel, true));
    disk.ExpectEmpty();
    EXPECT_EQ(disk.oldDescriptor, ReadFileBytes(disk.descriptor));
    EXPECT_EQ(disk.oldExtents[1], ReadFileBytes(disk.extents[1]));
    EXPECT_EQ("new 1", ReadFileText(disk.extents[0]));
    EXPECT_FALSE(PathExists(Del(disk.extents[0])));
    EXPECT_FALSE(PathExists(Del(disk.extents[1])));
}

TEST(VmdkFileSet, RollbackRemovesEveryTemporaryEvenAfterAFailure)
{
    SplitDisk disk;
    // The descriptor's removal fails, yet rollback still removes both extent temporaries, empties
    // the set and leaves every original.
    ASSERT_EQ(0, remove(Temp(disk.descriptor).c_str()));
    EXPECT_EQ(DISK_ERR_CREATE, VmdkFileSetRollback(&disk.set));
    disk.ExpectEmpty();
    disk.ExpectOriginals();
    EXPECT_TRUE(Leftovers(disk.dir).empty());

    SplitDisk clean;
    EXPECT_EQ(DISK_OK, VmdkFileSetRollback(&clean.set));
    clean.ExpectEmpty();
    clean.ExpectOriginals();
    EXPECT_TRUE(Leftovers(clean.dir).empty());
}

TEST(VmdkFileSet, UndoLeavesTheExtentsWhenTheDescriptorFails)
{
    SplitDisk disk;
    // With the descriptor's removal failing, Undo clears only the descriptor slot and leaves the
    // extent list with its temporaries. A following rollback cleans them up.
    ASSERT_EQ(0, remove(Temp(disk.descriptor).c_str()));
    EXPECT_EQ(DISK_ERR_CREATE, VmdkFileSetUndo(&disk.set));
    EXPECT_EQ(0, disk.set.descriptor.active);
    EXPECT_EQ(2u, disk.set.extents.count) << "the extents are the caller's to handle";
    EXPECT_TRUE(PathExists(Temp(disk.extents[0])));
    EXPECT_EQ(DISK_OK, VmdkFileSetRollback(&disk.set));
    disk.ExpectEmpty();
    EXPECT_TRUE(Leftovers(disk.dir).empty());

    SplitDisk clean;
    // When nothing fails, Undo empties the whole set and every original file stays in place.
    EXPECT_EQ(DISK_OK, VmdkFileSetUndo(&clean.set));
    clean.ExpectEmpty();
    clean.ExpectOriginals();
    EXPECT_TRUE(Leftovers(clean.dir).empty());
}

} // namespace
