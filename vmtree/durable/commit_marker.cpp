#include "vmtree/durable/commit_marker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/state_folder.h"
#include "vmtree/support/capped_read.h"
#include "vmtree/support/resolved_path.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

const char COMMIT_OPERATION_MERGE[] = "merge";
const char COMMIT_OPERATION_DELETE[] = "delete";
const char COMMIT_OPERATION_CREATE[] = "create";

namespace {

const char kMagic[] = "VEK change record 1\n";
const char kRecordFolder[] = "changes";
const char kRecordEnding[] = ".change";
// A record lists a few paths per disk; anything larger is no record of ours.
const size_t kMaxMarkerBytes = 4 << 20;
// Names tried for a new record of one tree; more changes of one tree under way at once than
// this is no run of ours.
const int kMaxRecordsPerTree = 1000;

void AppendField(std::string& out, const std::string& bytes)
{
    out += bytes;
    out += '\n';
}

void AppendIdentity(std::string& out, const FILE_IDENTITY& identity)
{
    out += "file " + std::to_string(identity.device) + " " + std::to_string(identity.inode) +
           " " + std::to_string(identity.size) + " " + std::to_string(identity.modifiedNs) +
           "\n";
}

// Decimal digits at *position up to a character other than a digit; false when there are
// none or the value does not fit 64 bits.
bool ReadNumber(const std::string& text, size_t* position, u64* value)
{
    size_t at = *position;
    u64 number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const u64 digit = (u64)(text[at] - '0');
        if (number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
        ++at;
    }
    if (at == *position)
        return false;
    *value = number;
    *position = at;
    return true;
}

// Reads "<word> <n>[ <m> ...]\n" at *at into numbers; false when the text is not that.
bool ReadHeader(const std::string& text, size_t* at, const char* word, u64* numbers,
                size_t count)
{
    const std::string prefix = std::string(word) + " ";
    if (text.compare(*at, prefix.size(), prefix) != 0)
        return false;
    size_t position = *at + prefix.size();
    for (size_t i = 0; i < count; ++i) {
        char separator = i + 1 < count ? ' ' : '\n';
        if (!ReadNumber(text, &position, &numbers[i]) || position >= text.size() ||
            text[position] != separator)
            return false;
        ++position;
    }
    *at = position;
    return true;
}

// n bytes at *at followed by '\n'.
bool ReadField(const std::string& text, size_t* at, u64 n, std::string* field)
{
    if (n >= text.size() - *at || text[*at + n] != '\n')
        return false;
    *field = text.substr(*at, n);
    *at += n + 1;
    return true;
}

bool ReadPath(const std::string& text, size_t* at, u64 n, std::string* path)
{
    return ReadField(text, at, n, path) && !path->empty() &&
           path->find('\0') == std::string::npos;
}

bool ReadIdentity(const std::string& text, size_t* at, FILE_IDENTITY* identity)
{
    u64 numbers[4];
    if (!ReadHeader(text, at, "file", numbers, 4))
        return false;
    identity->device = numbers[0];
    identity->inode = numbers[1];
    identity->size = numbers[2];
    identity->modifiedNs = numbers[3];
    return true;
}

bool ReadPairs(const std::string& text, size_t* at, COMMIT_MARKER* marker)
{
    u64 lengths[2];
    while (ReadHeader(text, at, "pair", lengths, 2)) {
        COMMIT_PAIR pair;
        if (!ReadPath(text, at, lengths[0], &pair.target) ||
            !ReadPath(text, at, lengths[1], &pair.temporary) ||
            !ReadIdentity(text, at, &pair.targetWas) ||
            !ReadIdentity(text, at, &pair.temporaryWas))
            return false;
        marker->pairs.push_back(pair);
    }
    return true;
}

// The node's children as the change saw them; none listed in an older record.
bool ReadChildren(const std::string& text, size_t* at, COMMIT_MARKER* marker)
{
    u64 count = 0;
    if (!ReadHeader(text, at, "children", &count, 1))
        return true;
    marker->childrenListed = true;
    u64 length = 0;
    std::string path;
    for (u64 i = 0; i < count; ++i) {
        if (!ReadHeader(text, at, "child", &length, 1) || !ReadPath(text, at, length, &path))
            return false;
        marker->children.push_back(path);
    }
    return true;
}

bool ReadRemovals(const std::string& text, size_t* at, COMMIT_MARKER* marker)
{
    u64 length = 0;
    if (!ReadHeader(text, at, "node", &length, 1))
        return true;
    if (!ReadPath(text, at, length, &marker->nodeVmx))
        return false;
    std::string path;
    FILE_IDENTITY identity;
    while (ReadHeader(text, at, "remove", &length, 1)) {
        if (!ReadPath(text, at, length, &path) || !ReadIdentity(text, at, &identity))
            return false;
        marker->removals.push_back(path);
        marker->removalsWere.push_back(identity);
    }
    return ReadChildren(text, at, marker);
}

// Each made file with its identity line, or (a record of an earlier version) none of them
// with one.
bool ReadMade(const std::string& text, size_t* at, COMMIT_MARKER* marker)
{
    u64 length = 0;
    std::string path;
    while (ReadHeader(text, at, "made", &length, 1)) {
        if (!ReadPath(text, at, length, &path))
            return false;
        marker->made.push_back(path);
        FILE_IDENTITY identity;
        if (ReadIdentity(text, at, &identity))
            marker->madeWere.push_back(identity);
        if (marker->madeWere.size() != marker->made.size() && !marker->madeWere.empty())
            return false;
    }
    return marker->madeWere.empty() || marker->madeWere.size() == marker->made.size();
}

// A made file's identity as recorded, brought up to what the file is now while the name still
// holds the file the run made: the record then also sees the data written into it since.
FILE_IDENTITY MadeIdentityNow(const std::string& path, const FILE_IDENTITY& was)
{
    const FILE_IDENTITY now = IdentityOf(path);
    return was.inode != 0 && IsStillMadeFile(now, was) ? now : was;
}

// The record with the identities of the files it names as they are now.
COMMIT_MARKER RecordedNow(const COMMIT_MARKER& marker)
{
    COMMIT_MARKER recorded = marker;
    for (COMMIT_PAIR& pair : recorded.pairs) {
        pair.targetWas = IdentityOf(pair.target);
        pair.temporaryWas = IdentityOf(pair.temporary);
    }
    recorded.removalsWere.clear();
    for (const std::string& path : recorded.removals)
        recorded.removalsWere.push_back(IdentityOf(path));
    recorded.madeWere.resize(recorded.made.size());
    for (size_t i = 0; i < recorded.made.size(); ++i)
        recorded.madeWere[i] = MadeIdentityNow(recorded.made[i], recorded.madeWere[i]);
    return recorded;
}

bool HasEnding(const std::string& name, const std::string& ending)
{
    return name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// Splits a record path into its folder and name.
void SplitRecordPath(const std::string& path, std::string* folder, std::string* name)
{
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Beside each record while its run goes on: a file that run holds locked (flock), released by
// the system when the run ends however it ends.
const char kLockEnding[] = ".lock";

bool NameTaken(int folderFd, const std::string& name)
{
    struct stat64 info;
    return fstatat64(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The lock of the record name in the open record folder, taken; -1 when another run or look
// holds it (or it cannot be made). A lock's file removed by a look while this one opened it
// holds nothing: only the file under the lock's name counts.
int LockRecordName(int folderFd, const std::string& name)
{
    const std::string lockName = name + kLockEnding;
    const int fd = openat(folderFd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StateNameHolds(folderFd, lockName, fd)) {
        close(fd);
        errno = EWOULDBLOCK;
        return -1;
    }
    return fd;
}

// LockRecordName, waiting a moment for a hold that ends soon: another look's cleaning of the
// state folder holds a record only while it looks at its leftovers. A run that holds its
// record for its whole operation still keeps it.
int LockRecordNameSoon(int folderFd, const std::string& name)
{
    const int kTries = 100;
    const useconds_t kPauseUs = 20000;
    for (int tries = 1;; ++tries) {
        const int fd = LockRecordName(folderFd, name);
        if (fd >= 0 || errno != EWOULDBLOCK || tries == kTries)
            return fd;
        usleep(kPauseUs);
    }
}

// "<16 hex digits>-<n>.change": the name of a record, from which a leftover's is made.
bool IsRecordName(const std::string& name)
{
    return IsStateRecordName(name, kRecordEnding);
}

// The record name a leftover of the record folder belongs to (its lock's file, the temporary
// of a write of it); empty for any other name.
std::string RecordOfLeftover(const std::string& name)
{
    for (const char* ending : {kLockEnding, FILE_REPLACE_TEMP_SUFFIX}) {
        if (!HasEnding(name, ending))
            continue;
        const std::string record = name.substr(0, name.size() - strlen(ending));
        if (IsRecordName(record))
            return record;
    }
    return std::string();
}

// Puts text under name in the open record folder in one step, a complete file or none, and
// only while nothing is under name (a record of another run keeps its name); on the disk
// with its name when this returns true, else false with errno set.
bool PlaceNewRecord(int folderFd, const std::string& name, const std::string& text)
{
    const std::string temporary = name + FILE_REPLACE_TEMP_SUFFIX;
    // The folder is the user's own: what is under the temporary name is a leftover of ours.
    unlinkat(folderFd, temporary.c_str(), 0);
    if (!FileWriteNewAt(folderFd, temporary.c_str(), 0600, text.data(), (u32)text.size()))
        return false;
    bool placed = linkat(folderFd, temporary.c_str(), folderFd, name.c_str(), 0) == 0;
    int error = errno;
    if (!placed && error != EEXIST) {
        // No hard links here: the name's lock keeps every other run of ours from it.
        struct stat64 taken;
        placed = fstatat64(folderFd, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 &&
                 renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
        error = placed ? 0 : EEXIST;
    }
    // The record's name is on the disk before anything else happens; the temporary's second
    // name goes after, on the disk too before the record can go.
    if (placed && fsync(folderFd) != 0) {
        error = errno;
        unlinkat(folderFd, name.c_str(), 0);
        placed = false;
    }
    if (unlinkat(folderFd, temporary.c_str(), 0) == 0 && placed)
        fsync(folderFd);
    errno = error;
    return placed;
}

// The state folder of the records, opened; -1 when it is not this user's private folder
// (*faultyFolder, when given, names the folder at fault).
int OpenRecordFolder(std::string* problem, std::string* faultyFolder = nullptr)
{
    return OpenStateSubfolder(kRecordFolder, problem, faultyFolder);
}

// The open record folder is the one the record path names.
bool IsRecordFolderOf(int folderFd, const std::string& folder)
{
    struct stat64 opened;
    struct stat64 named;
    return fstat64(folderFd, &opened) == 0 && lstat64(folder.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Puts text in the place of the record at recordPath: a temporary in the state folder, synced,
// renamed over the record, the folder synced.
bool ReplaceRecordText(const std::wstring& recordPath, const std::string& text)
{
    std::string folder;
    std::string name;
    SplitRecordPath(WideToUtf8(recordPath), &folder, &name);
    const int folderFd = OpenRecordFolder(nullptr);
    if (folderFd < 0)
        return false;
    // The record folder is the user's own: a temporary left by a run cut short is its own.
    const std::string temporary = name + FILE_REPLACE_TEMP_SUFFIX;
    unlinkat(folderFd, temporary.c_str(), 0);
    bool written = IsRecordFolderOf(folderFd, folder) &&
                   FileWriteNewAt(folderFd, temporary.c_str(), 0600, text.data(),
                                  (u32)text.size());
    if (written && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        unlinkat(folderFd, temporary.c_str(), 0);
        written = false;
    }
    written = written && fsync(folderFd) == 0;
    close(folderFd);
    return written;
}

}  // namespace

std::string FormatCommitMarker(const COMMIT_MARKER& marker)
{
    std::string text = kMagic;
    const std::string titleBytes = WideToUtf8(marker.title);
    text += "title " + std::to_string(titleBytes.size()) + "\n";
    AppendField(text, titleBytes);
    if (!marker.operation.empty()) {
        text += "operation " + std::to_string(marker.operation.size()) + "\n";
        AppendField(text, marker.operation);
    }
    if (marker.committing)
        text += "commit\n";
    text += "tree " + std::to_string(marker.treeFile.size()) + " " +
            std::to_string(marker.treeFolderDevice) + " " +
            std::to_string(marker.treeFolderInode) + "\n";
    AppendField(text, marker.treeFile);
    text += "since " + std::to_string(marker.sinceNs) + "\n";
    for (const COMMIT_PAIR& pair : marker.pairs) {
        text += "pair " + std::to_string(pair.target.size()) + " " +
                std::to_string(pair.temporary.size()) + "\n";
        AppendField(text, pair.target);
        AppendField(text, pair.temporary);
        AppendIdentity(text, pair.targetWas);
        AppendIdentity(text, pair.temporaryWas);
    }
    if (!marker.vmxBefore.empty()) {
        text += "vmx " + std::to_string(marker.vmxBefore.size()) + " " +
                std::to_string(marker.vmxAfter.size()) + "\n";
        AppendField(text, marker.vmxBefore);
        AppendField(text, marker.vmxAfter);
    }
    if (!marker.nodeVmx.empty() || !marker.removals.empty()) {
        text += "node " + std::to_string(marker.nodeVmx.size()) + "\n";
        AppendField(text, marker.nodeVmx);
        for (size_t i = 0; i < marker.removals.size(); ++i) {
            text += "remove " + std::to_string(marker.removals[i].size()) + "\n";
            AppendField(text, marker.removals[i]);
            AppendIdentity(text, i < marker.removalsWere.size() ? marker.removalsWere[i]
                                                                : FILE_IDENTITY());
        }
        if (marker.childrenListed) {
            text += "children " + std::to_string(marker.children.size()) + "\n";
            for (const std::string& child : marker.children) {
                text += "child " + std::to_string(child.size()) + "\n";
                AppendField(text, child);
            }
        }
    }
    for (size_t i = 0; i < marker.made.size(); ++i) {
        text += "made " + std::to_string(marker.made[i].size()) + "\n";
        AppendField(text, marker.made[i]);
        AppendIdentity(text, i < marker.madeWere.size() ? marker.madeWere[i] : FILE_IDENTITY());
    }
    text += "end " + std::to_string(marker.pairs.size()) + " " +
            std::to_string(marker.removals.size()) + " " + std::to_string(marker.made.size()) +
            "\n";
    return text;
}

std::string PlantedLinkOnWaysOf(const COMMIT_MARKER& marker)
{
    std::vector<std::string> paths = marker.made;
    paths.insert(paths.end(), marker.removals.begin(), marker.removals.end());
    for (const COMMIT_PAIR& pair : marker.pairs) {
        paths.push_back(pair.target);
        paths.push_back(pair.temporary);
    }
    for (const std::string& path : {marker.nodeVmx, marker.vmxBefore, marker.vmxAfter,
                                    marker.treeFile})
        paths.push_back(path);
    for (const std::string& path : paths) {
        const std::string link = path.empty() ? std::string() : PlantedLinkOnWayTo(path);
        if (!link.empty())
            return link;
    }
    return std::string();
}

std::string RecordTreeFile(const std::wstring& dataFile)
{
    std::string path = WideToUtf8(dataFile);
    if (path.empty())
        return std::string();
    if (path[0] != '/') {
        char* folder = getcwd(nullptr, 0);
        if (folder == nullptr)
            return std::string();
        path = std::string(folder) + "/" + path;
        free(folder);
    }
    std::wstring normal;
    return NormalizePath(Utf8ToWide(path), normal) ? WideToUtf8(normal) : std::string();
}

bool FolderIdentityOf(const std::string& path, u64* device, u64* inode)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat64 info;
    if (stat64(folder.c_str(), &info) != 0)
        return false;
    *device = (u64)info.st_dev;
    *inode = (u64)info.st_ino;
    return true;
}

std::vector<std::wstring> ChangeRecordsOf(const std::wstring& dataFile)
{
    std::vector<std::wstring> records;
    const std::string treeFile = RecordTreeFile(dataFile);
    const std::string folder = StateSubfolderPath(kRecordFolder);
    if (treeFile.empty() || folder.empty())
        return records;
    DIR* list = opendir(folder.c_str());
    if (list == nullptr)
        return records;
    // Named by the tree file's resolved path, whichever way the run reached it; a record of an
    // earlier version of the program by the path as it was typed.
    const std::string start = StatePathDigest(ResolvedPath(treeFile)) + "-";
    const std::string typedStart = StatePathDigest(treeFile) + "-";
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if ((name.compare(0, start.size(), start) == 0 ||
             name.compare(0, typedStart.size(), typedStart) == 0) &&
            HasEnding(name, kRecordEnding))
            names.push_back(name);
    }
    closedir(list);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        records.push_back(Utf8ToWide(folder + "/" + name));
    return records;
}

bool CreateChangeRecord(const std::wstring& dataFile, COMMIT_MARKER* marker,
                        std::wstring* recordPath, std::wstring* folder, std::string* problem,
                        int* lockFd)
{
    if (lockFd != nullptr)
        *lockFd = -1;
    const std::string folderPath = StateSubfolderPath(kRecordFolder);
    *folder = Utf8ToWide(folderPath);
    marker->treeFile = RecordTreeFile(dataFile);
    if (marker->treeFile.empty() ||
        !FolderIdentityOf(marker->treeFile, &marker->treeFolderDevice,
                          &marker->treeFolderInode)) {
        *problem = "the tree data file's folder cannot be read";
        return false;
    }
    std::string faultyFolder;
    const int folderFd = OpenRecordFolder(problem, &faultyFolder);
    if (folderFd < 0) {
        *folder = Utf8ToWide(faultyFolder);
        return false;
    }
    marker->sinceNs = ChangeClockNow();
    const std::string text = FormatCommitMarker(RecordedNow(*marker));
    const std::string start = StatePathDigest(ResolvedPath(marker->treeFile)) + "-";
    bool written = false;
    int error = 0;
    int retries = 0;
    for (int n = 0; n < kMaxRecordsPerTree && !written; ++n) {
        const std::string name = start + std::to_string(n) + kRecordEnding;
        // Locked before it exists: no look ever sees the record of a run still going.
        const int lock = lockFd != nullptr ? LockRecordName(folderFd, name) : -2;
        if (lock == -1) {
            error = errno;
            continue;
        }
        written = PlaceNewRecord(folderFd, name, text);
        error = errno;
        if (written) {
            *recordPath = Utf8ToWide(folderPath + "/" + name);
            if (lockFd != nullptr)
                *lockFd = lock;
            break;
        }
        if (lock >= 0) {
            unlinkat(folderFd, (name + kLockEnding).c_str(), 0);
            close(lock);
        }
        struct stat64 taken;
        if (fstatat64(folderFd, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
            // The name is free, so the record's temporary went before it took the name: the
            // look of another run clears temporaries it finds unheld. The same name again.
            if (++retries > 3)
                break;
            --n;
        }
    }
    if (!written)
        *problem = std::string("a record cannot be written in it: ") + strerror(error);
    close(folderFd);
    return written;
}

bool WriteCommitMarker(const std::wstring& recordPath, const COMMIT_MARKER& marker)
{
    // Where inodes do not survive a mount, a temporary is told from its target by its time.
    for (const COMMIT_PAIR& pair : marker.pairs)
        if (!MakeTimeDistinct(pair.temporary, pair.target))
            return false;
    return ReplaceRecordText(recordPath, FormatCommitMarker(RecordedNow(marker)));
}

bool RecordMadeFile(const std::wstring& recordPath, COMMIT_MARKER* marker,
                    const std::string& path)
{
    const auto listed = std::find(marker->made.begin(), marker->made.end(), path);
    if (listed == marker->made.end() || marker->madeWere.size() != marker->made.size())
        return true;
    const FILE_IDENTITY made = IdentityOf(path);
    if (made.inode == 0)
        return false;
    marker->madeWere[listed - marker->made.begin()] = made;
    return ReplaceRecordText(recordPath, FormatCommitMarker(*marker));
}

void SyncFoldersHolding(const std::vector<std::string>& paths)
{
    std::set<std::string> folders;
    for (const std::string& path : paths)
        if (folders.insert(path.substr(0, path.rfind('/') + 1)).second)
            FileSyncFolderOf(path.c_str());
}

bool RemoveCommitMarker(const std::wstring& recordPath)
{
    CUtf8Buffer path(recordPath);
    if (!FileRemoveStale(path.Data()))
        return false;
    FileSyncFolderOf(path.Data());
    // A rewrite cut short leaves its temporary; the lock's file stays from the first write.
    FileRemoveStale((std::string(path.Data()) + FILE_REPLACE_TEMP_SUFFIX).c_str());
    FileRemoveStale((std::string(path.Data()) + kLockEnding).c_str());
    return true;
}

bool SameTreeFile(const std::string& recorded, const std::string& treeFile)
{
    return SameResolvedPath(recorded, treeFile);
}

bool HoldChangeRecord(const std::wstring& recordPath, CHANGE_RECORD_HOLD* hold)
{
    *hold = CHANGE_RECORD_HOLD();
    std::string folder;
    std::string name;
    SplitRecordPath(WideToUtf8(recordPath), &folder, &name);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    bool mayAct = NameTaken(folderFd, name);
    if (mayAct) {
        hold->madeLock = !NameTaken(folderFd, name + kLockEnding);
        hold->lockFd = LockRecordNameSoon(folderFd, name);
        // No lock's file can be made here: nothing else could hold one either.
        mayAct = hold->lockFd >= 0 || errno != EWOULDBLOCK;
    }
    // Finished and removed by the look that held it meanwhile.
    if (hold->lockFd >= 0 && !NameTaken(folderFd, name)) {
        hold->madeLock = true;
        ReleaseChangeRecord(recordPath, hold);
        mayAct = false;
    }
    close(folderFd);
    return mayAct;
}

void ReleaseChangeRecord(const std::wstring& recordPath, CHANGE_RECORD_HOLD* hold)
{
    if (hold->lockFd < 0)
        return;
    // A lock's file only this look made goes with its hold, while the name is still that file.
    const std::string lock = WideToUtf8(recordPath) + kLockEnding;
    struct stat64 named;
    struct stat64 held;
    if (hold->madeLock && lstat64(lock.c_str(), &named) == 0 && fstat64(hold->lockFd, &held) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        unlink(lock.c_str());
    close(hold->lockFd);
    *hold = CHANGE_RECORD_HOLD();
}

void ClearChangeRecordLeftovers()
{
    const int folderFd = OpenRecordFolder(nullptr);
    if (folderFd < 0)
        return;
    std::set<std::string> records;
    for (const std::string& name : StateFolderNames(folderFd)) {
        const std::string record = RecordOfLeftover(name);
        if (!record.empty())
            records.insert(record);
    }
    bool removed = false;
    for (const std::string& record : records) {
        // Held: no run and no other look is writing the record or relying on its lock.
        const std::string lockName = record + kLockEnding;
        const bool hadLock = NameTaken(folderFd, lockName);
        const int lock = LockRecordName(folderFd, record);
        if (lock < 0)
            continue;
        const std::string temporary = record + FILE_REPLACE_TEMP_SUFFIX;
        removed = (NameTaken(folderFd, temporary) &&
                   unlinkat(folderFd, temporary.c_str(), 0) == 0) ||
                  removed;
        // The lock's file goes without its record, and when only this look made it.
        if (!NameTaken(folderFd, record) || !hadLock)
            removed = unlinkat(folderFd, lockName.c_str(), 0) == 0 || removed;
        close(lock);
    }
    if (removed)
        fsync(folderFd);
    close(folderFd);
}

bool ChangeRecordInUse(const std::wstring& recordPath)
{
    const std::string lock = WideToUtf8(recordPath) + kLockEnding;
    const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return inUse;
}

bool ParseCommitMarker(const std::string& text, COMMIT_MARKER* marker)
{
    *marker = COMMIT_MARKER();
    size_t at = sizeof(kMagic) - 1;
    if (text.compare(0, at, kMagic) != 0)
        return false;
    u64 numbers[3];
    std::string titleBytes;
    if (!ReadHeader(text, &at, "title", numbers, 1) ||
        !ReadField(text, &at, numbers[0], &titleBytes))
        return false;
    if (ReadHeader(text, &at, "operation", numbers, 1) &&
        !ReadPath(text, &at, numbers[0], &marker->operation))
        return false;
    const std::string commit = "commit\n";
    marker->committing = text.compare(at, commit.size(), commit) == 0;
    if (marker->committing)
        at += commit.size();
    if (!ReadHeader(text, &at, "tree", numbers, 3) ||
        !ReadPath(text, &at, numbers[0], &marker->treeFile))
        return false;
    marker->treeFolderDevice = numbers[1];
    marker->treeFolderInode = numbers[2];
    if (!ReadHeader(text, &at, "since", &marker->sinceNs, 1))
        return false;
    if (!ReadPairs(text, &at, marker))
        return false;
    if (ReadHeader(text, &at, "vmx", numbers, 2) &&
        (!ReadPath(text, &at, numbers[0], &marker->vmxBefore) ||
         !ReadPath(text, &at, numbers[1], &marker->vmxAfter)))
        return false;
    if (!ReadRemovals(text, &at, marker) || !ReadMade(text, &at, marker))
        return false;
    if (!ReadHeader(text, &at, "end", numbers, 3) || numbers[0] != marker->pairs.size() ||
        numbers[1] != marker->removals.size() || numbers[2] != marker->made.size() ||
        at != text.size())
        return false;
    marker->title = Utf8ToWide(titleBytes);
    return true;
}

bool ReadCommitMarker(const std::wstring& recordPath, COMMIT_MARKER* marker)
{
    // The state folder is the user's own; still, nothing under a record's name is followed,
    // waited on or read without end.
    int fd = open(WideToUtf8(recordPath).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat64 info;
    std::string text;
    bool read = fstat64(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                ReadCapped(fd, kMaxMarkerBytes, &text);
    close(fd);
    return read && ParseCommitMarker(text, marker);
}
