/*
 * Keeps the list of files one operation created, so that they can be synced together or removed
 * together. DestinationsFree checks every target before anything is written. CopyNew and WriteNew
 * record a path only when the operation itself created it, and Record takes files created
 * elsewhere. SyncAll flushes each recorded file and then each holding folder once, and RemoveAll
 * deletes the files through remove_ in reverse order. The default constructor removes by path.
 */
#include "vmtree/durable/new_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"

#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

bool EntryExists(const std::wstring& path)
{
    struct stat info;
    // Any lstat failure other than ENOENT, permission denied for instance, counts as taken; a
    // dangling link also counts, as lstat does not follow it.
    return lstat(WideToUtf8(path).c_str(), &info) == 0 || errno != ENOENT;
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& path)
{
    for (const std::wstring& entry : list)
        if (WideEquals(entry, path))
            return true;
    return false;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted writes are retried, and short writes continue from where they stopped. A
        // zero-byte write counts as failure, so the loop cannot spin forever.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

}  // namespace

bool DestinationsFree(const std::vector<std::wstring>& destinations,
                      const std::vector<std::wstring>& sources, std::wstring* taken)
{
    std::vector<std::wstring> normalSources;
    std::wstring normal;
    // A source that does not normalise is left out of the comparison. A destination that does not
    // normalise is refused.
    for (const std::wstring& source : sources)
        if (NormalizePath(source, normal))
            normalSources.push_back(normal);
    std::vector<std::wstring> seen;
    for (const std::wstring& destination : destinations) {
        if (!NormalizePath(destination, normal) || EntryExists(normal) ||
            Contains(seen, normal) || Contains(normalSources, normal)) {
            *taken = destination;
            return false;
        }
        seen.push_back(normal);
    }
    return true;
}

CNewFiles::CNewFiles() : remove_([](const std::wstring& path) { RemoveFile(path); }) {}

int CNewFiles::CopyNew(const std::wstring& path, const std::function<int()>& copy)
{
    // copy is not run at all when something already holds the path.
    if (EntryExists(path))
        return -1;
    int result = copy();
    // Nothing was there before the copy: what is there now is the copy's own.
    if (EntryExists(path)) {
        // A failed or cancelled copy that created the file gets it removed and not recorded.
        if (result == 0)
            files_.push_back(path);
        else
            remove_(path);
    }
    return result;
}

bool CNewFiles::WriteNew(const std::wstring& path, const std::string& bytes, unsigned mode)
{
    // The file layer's creation, as for the copies: the same refusals and the mode given, and
    // the change's record told of the file before its bytes go in.
    FILE* file = nullptr;
    if (!FileCreateTold(WideToUtf8(path).c_str(), mode, &file))
        return false;
    // Recorded before the bytes go in, so a later RemoveAll also takes out a file whose write
    // failed partway.
    files_.push_back(path);
    bool written = WriteAll(fileno(file), bytes);
    // The file is closed even when the write failed.
    bool closed = FileClose(file);
    return written && closed;
}

void CNewFiles::Record(const std::wstring& path)
{
    files_.push_back(path);
}

bool CNewFiles::SyncAll() const
{
    // Each folder once, as "folder/": the folder that FileSyncFolderOf syncs for it.
    std::set<std::wstring> folders;
    for (const std::wstring& file : files_) {
        if (!FileSyncPath(WideToUtf8(file).c_str()))
            return false;
        // The folder part keeps its trailing slash: "/a/b.vmdk" gives "/a/". A path with no slash
        // gives an empty string, because npos + 1 wraps to 0.
        folders.insert(file.substr(0, file.rfind(L'/') + 1));
    }
    for (const std::wstring& folder : folders)
        if (!FileSyncFolderOf(WideToUtf8(folder).c_str()))
            return false;
    return true;
}

void CNewFiles::RemoveAll()
{
    // Newest first, so files are removed in the reverse of their creation order.
    for (auto file = files_.rbegin(); file != files_.rend(); ++file)
        remove_(*file);
    files_.clear();
}
