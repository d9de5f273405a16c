#include "vmtree/durable/commit_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/pending_changes.h"
#include "vmtree/durable/record_seal.h"
#include "vmtree/support/capped_read.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

const char COMMIT_OPERATION_MERGE[] = "merge";
const char COMMIT_OPERATION_DELETE[] = "delete";
const char COMMIT_OPERATION_CREATE[] = "create";

namespace {

const char kMagic[] = "VEK commit marker 2\n";
const char kMarkerSuffix[] = "_VEK_COMMIT";
// A marker lists a few paths per disk; anything larger is no marker of ours.
const size_t kMaxMarkerBytes = 4 << 20;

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
    return true;
}

// The marker with its tree and identities as recorded now (IdentityOf each file).
COMMIT_MARKER RecordedNow(const COMMIT_MARKER& marker, const std::string& treeFile,
                          u64 folderDevice, u64 folderInode)
{
    COMMIT_MARKER recorded = marker;
    recorded.treeFile = treeFile;
    recorded.treeFolderDevice = folderDevice;
    recorded.treeFolderInode = folderInode;
    for (COMMIT_PAIR& pair : recorded.pairs) {
        pair.targetWas = IdentityOf(pair.target);
        pair.temporaryWas = IdentityOf(pair.temporary);
    }
    recorded.removalsWere.clear();
    for (const std::string& path : recorded.removals)
        recorded.removalsWere.push_back(IdentityOf(path));
    return recorded;
}

// The text as a new file at temporary (FileCreate's rules: nothing planted under the name is
// followed or reused), on the disk before anything names it.
bool WriteNewFile(const std::string& temporary, const std::string& text)
{
    return FileRemoveStale(temporary.c_str()) &&
           FileWriteNewAt(AT_FDCWD, temporary.c_str(), 0600, text.data(), (u32)text.size());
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
    text += "tree " + std::to_string(marker.treeFile.size()) + " " +
            std::to_string(marker.treeFolderDevice) + " " +
            std::to_string(marker.treeFolderInode) + "\n";
    AppendField(text, marker.treeFile);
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
    }
    text += "end " + std::to_string(marker.pairs.size()) + " " +
            std::to_string(marker.removals.size()) + "\n";
    return text;
}

std::wstring CommitMarkerPath(const std::wstring& dataFile)
{
    return dataFile.empty() ? std::wstring() : dataFile + Utf8ToWide(kMarkerSuffix);
}

std::string CommitMarkerTreeFile(const std::wstring& markerPath)
{
    std::string path = WideToUtf8(markerPath);
    const std::string suffix = kMarkerSuffix;
    if (path.size() <= suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    path.resize(path.size() - suffix.size());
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

bool WriteCommitMarker(const std::wstring& markerPath, const COMMIT_MARKER& marker)
{
    const std::string treeFile = CommitMarkerTreeFile(markerPath);
    u64 device = 0;
    u64 inode = 0;
    if (treeFile.empty() || !FolderIdentityOf(treeFile, &device, &inode))
        return false;
    // Where inodes do not survive a mount, a temporary is told from its target by its time.
    for (const COMMIT_PAIR& pair : marker.pairs)
        if (!MakeTimeDistinct(pair.temporary, pair.target))
            return false;
    // Other trees' looks keep what this marker needs from the moment it can exist.
    if (!EnterPendingChange(treeFile + kMarkerSuffix))
        return false;
    const std::string path = WideToUtf8(markerPath);
    const std::string temporary = path + FILE_REPLACE_TEMP_SUFFIX;
    std::string sealed;
    if (!SealRecord(FormatCommitMarker(RecordedNow(marker, treeFile, device, inode)), &sealed) ||
        !WriteNewFile(temporary, sealed))
        return false;
    if (!FileRename(temporary.c_str(), path.c_str())) {
        unlink(temporary.c_str());
        return false;
    }
    return FileSyncFolderOf(path.c_str());
}

void SyncFoldersHolding(const std::vector<std::string>& paths)
{
    std::set<std::string> folders;
    for (const std::string& path : paths)
        if (folders.insert(path.substr(0, path.rfind('/') + 1)).second)
            FileSyncFolderOf(path.c_str());
}

bool RemoveCommitMarker(const std::wstring& markerPath)
{
    CUtf8Buffer path(markerPath);
    if (!FileRemoveStale(path.Data()))
        return false;
    FileSyncFolderOf(path.Data());
    const std::string treeFile = CommitMarkerTreeFile(markerPath);
    if (!treeFile.empty())
        LeavePendingChange(treeFile + kMarkerSuffix);
    return true;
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
    if (!ReadHeader(text, &at, "tree", numbers, 3) ||
        !ReadPath(text, &at, numbers[0], &marker->treeFile))
        return false;
    marker->treeFolderDevice = numbers[1];
    marker->treeFolderInode = numbers[2];
    if (!ReadPairs(text, &at, marker))
        return false;
    if (ReadHeader(text, &at, "vmx", numbers, 2) &&
        (!ReadPath(text, &at, numbers[0], &marker->vmxBefore) ||
         !ReadPath(text, &at, numbers[1], &marker->vmxAfter)))
        return false;
    if (!ReadRemovals(text, &at, marker))
        return false;
    if (!ReadHeader(text, &at, "end", numbers, 2) || numbers[0] != marker->pairs.size() ||
        numbers[1] != marker->removals.size() || at != text.size())
        return false;
    marker->title = Utf8ToWide(titleBytes);
    return true;
}

bool ReadCommitMarker(const std::wstring& markerPath, COMMIT_MARKER* marker, bool* unsealed)
{
    if (unsealed != nullptr)
        *unsealed = false;
    // Planted in a shared folder, the name could be a link, a FIFO or a device: none is
    // followed, waited on or read without end. Only a file of this user can be ours.
    int fd = open(WideToUtf8(markerPath).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat64 info;
    std::string text;
    bool read = fstat64(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                ReadCapped(fd, kMaxMarkerBytes, &text);
    close(fd);
    std::string body;
    if (read && !UnsealRecord(text, &body)) {
        // A marker of another program tells itself apart from what is no marker at all.
        if (unsealed != nullptr)
            *unsealed = ParseCommitMarker(RecordWithoutSeal(text), marker);
        *marker = COMMIT_MARKER();
        return false;
    }
    return read && ParseCommitMarker(body, marker);
}
