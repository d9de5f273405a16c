/*
 * Checks, while armed, that file changes under one followed folder reach the disk in a crash-safe
 * order. Interposed calls enter through the DurabilityFollow and DurabilityNote functions. There a
 * Following object counts each call as a step, blocks re-entry on the same thread and keeps the
 * caller's errno intact. Follow functions record what each name and file held before the real call
 * and what changed after it, in the global g_trace. The rules cover renames, links, the tree file
 * and the commit marker; broken ones are collected as violation strings. The order of use is
 * DurabilityTraceStart, the calls under test, optionally DurabilityTraceExpectOnDisk, then
 * DurabilityTraceStop to collect and reset.
 */
#include "tests/support/durability_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// A file or folder as the system knows it; {0, 0} for no file at all.
typedef std::pair<unsigned long long, unsigned long long> IDENTITY;

// A folder's names changed since its last sync, each with the file it named then.
struct FOLDER_CHANGES {
    // emplace keeps the first identity recorded after the folder's last sync, which is what the
    // disk still holds. Later changes to the same name do not overwrite it.
    std::map<std::string, IDENTITY> onDisk;
};

struct FOLDER_CHANGE {
    std::string path;
    std::string call;
    int step;
};

struct TRACE {
    bool armed = false;
    DURABILITY_SETUP setup;
    // Incremented once per followed call, so violations can name the step at which they occurred.
    int step = 0;
    std::map<IDENTITY, std::string> unsyncedData;   // written files, by their last path
    std::map<IDENTITY, FOLDER_CHANGES> folders;     // folders with unsynced names
    bool markerWritten = false;
    // Set once the first folder change after the marker's write has checked the marker, so that
    // check runs only once per marker.
    bool markerReliedOn = false;
    std::vector<FOLDER_CHANGE> sinceMarker;
    std::vector<std::string> violations;
};

TRACE g_trace;
// Set while the trace itself runs: its own calls pass straight through.
thread_local bool t_inside = false;

// Entered by each interposed call that is to be followed.
class Following {
public:
    // errno is captured before the trace makes its own stat and readlink calls, so both the real
    // call and the caller see the value they would without the trace.
    Following() : active_(g_trace.armed && !t_inside), saved_(errno), result_(errno)
    {
        if (active_) {
            t_inside = true;
            ++g_trace.step;
        }
    }
    ~Following()
    {
        if (active_)
            t_inside = false;
    }
    bool Active() const { return active_; }
    // The caller's errno before the real call, and the real call's after the trace's work.
    void BeforeReal() const { errno = saved_; }
    void AfterReal() { result_ = errno; }
    void Finish() const { errno = result_; }

private:
    bool active_;
    int saved_;
    int result_;
};

// The real call with the caller's errno in, its own errno out.
template <typename RESULT>
std::function<RESULT()> Kept(Following& following, const std::function<RESULT()>& real)
{
    return [&following, real] {
        following.BeforeReal();
        RESULT result = real();
        following.AfterReal();
        return result;
    };
}

// follow given real (kept: the caller's errno in, its own out) when the call is followed,
// else real alone.
int RunFollowed(const std::function<int()>& real,
                const std::function<int(const std::function<int()>&)>& follow)
{
    Following following;
    // A call that is not followed runs with no extra work and errno untouched.
    if (!following.Active())
        return real();
    int result = follow(Kept(following, real));
    following.Finish();
    return result;
}

IDENTITY IdentityOf(const std::string& path)
{
    struct stat info;
    // lstat names the link itself rather than its target, so a symbolic link has its own identity.
    if (lstat(path.c_str(), &info) != 0)
        return IDENTITY(0, 0);
    return IDENTITY(info.st_dev, info.st_ino);
}

std::string FdPath(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    // readlink does not add a terminating NUL; the string is built from the returned length.
    // Failure yields an empty path.
    return length < 0 ? std::string() : std::string(buffer, (size_t)length);
}

std::string Absolute(int folderFd, const char* path)
{
    if (path == nullptr)
        return std::string();
    if (path[0] == '/')
        return path;
    std::string base;
    if (folderFd == AT_FDCWD) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) != nullptr)
            base = cwd;
    } else {
        base = FdPath(folderFd);
    }
    // The path is not normalised: with cwd /t, ./a becomes /t/./a. Its split still names folder
    // /t/., which stat resolves to the same folder as /t.
    return base + "/" + path;
}

bool Followed(const std::string& path)
{
    const std::string& folder = g_trace.setup.folder;
    // A path is followed only if it lies strictly below the folder: with folder /t, /t/a is
    // followed, but /t and /tab are not.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::pair<std::string, std::string> SplitName(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    // Trailing slashes go first, so /a/b/ splits into /a and b, and /a splits into / and a.
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

IDENTITY FolderIdentity(const std::string& folder)
{
    struct stat info;
    // Unlike IdentityOf, this uses stat, so a link to a folder names the folder it points to.
    return stat(folder.c_str(), &info) == 0 ? IDENTITY(info.st_dev, info.st_ino) : IDENTITY(0, 0);
}

void Violation(const char* call, const std::string& path, const std::string& rule,
               const std::string& what)
{
    // Example result: "step 7 rename /t/a -> /t/b: data: the file's data is not synced".
    g_trace.violations.push_back("step " + std::to_string(g_trace.step) + " " + call + " " +
                                 path + ": " + rule + ": " + what);
}

// The name path is about to change: what it names now is what the disk holds until its
// folder is synced.
void NoteNameChange(const std::string& path)
{
    if (!Followed(path))
        return;
    const auto parts = SplitName(path);
    const IDENTITY folder = FolderIdentity(parts.first);
    if (folder == IDENTITY(0, 0))
        return;
    // Called before the real call, so a name that does not exist yet is recorded as {0, 0}. If it
    // is created and then removed again before a sync, it once more matches the disk.
    g_trace.folders[folder].onDisk.emplace(parts.second, IdentityOf(path));
}

// The name path changed (the call succeeded): one more change the marker's removal waits for.
void NameChanged(const char* call, const std::string& path)
{
    // Changes to the marker itself are not collected, since only other names wait on its removal.
    if (Followed(path) && g_trace.markerWritten && path != g_trace.setup.marker)
        g_trace.sinceMarker.push_back({path, call, g_trace.step});
}

void NoteDataChange(int fd)
{
    struct stat info;
    // Only regular files carry tracked data; folders and devices are ignored.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const std::string path = FdPath(fd);
    if (Followed(path))
        g_trace.unsyncedData[IDENTITY(info.st_dev, info.st_ino)] = path;
}

void NoteSync(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return;
    const IDENTITY identity(info.st_dev, info.st_ino);
    // Syncing a file clears its data only; its name stays pending until its folder is synced.
    if (S_ISDIR(info.st_mode))
        g_trace.folders.erase(identity);
    else
        g_trace.unsyncedData.erase(identity);
}

// path's name is on the disk: not changed in its folder since that folder's last sync, or
// changed back to what the disk holds.
bool NameOnDisk(const std::string& path)
{
    const auto parts = SplitName(path);
    auto folder = g_trace.folders.find(FolderIdentity(parts.first));
    if (folder == g_trace.folders.end())
        return true;
    auto name = folder->second.onDisk.find(parts.second);
    // A name unchanged since the last sync, or changed back to the same file, counts as on disk.
    return name == folder->second.onDisk.end() || name->second == IdentityOf(path);
}

bool DataOnDisk(const std::string& path)
{
    return g_trace.unsyncedData.count(IdentityOf(path)) == 0;
}

// path and every folder above it (within the followed folder) have their names on the disk.
bool PathOnDisk(const std::string& path)
{
    // Example with folder /t: /t/a/b/c checks /t/a/b/c, /t/a/b and /t/a, then stops at /t.
    for (std::string at = path; Followed(at); at = SplitName(at).first)
        if (!NameOnDisk(at))
            return false;
    return true;
}

void ExpectOnDisk(const char* call, const std::string& path, const std::string& rule)
{
    // Missing files and paths outside the folder are not checked.
    if (!Followed(path) || IdentityOf(path) == IDENTITY(0, 0))
        return;
    if (!DataOnDisk(path))
        Violation(call, path, rule, "its data is not synced");
    if (!PathOnDisk(path))
        Violation(call, path, rule, "its folder entry is not synced");
}

// Every folder change after the marker relies on it.
void CheckMarkerReliedOn(const char* call, const std::string& path)
{
    // Only the first folder change after the marker is written checks it; a change to the marker's
    // own name does not count.
    if (!g_trace.markerWritten || g_trace.markerReliedOn || path == g_trace.setup.marker)
        return;
    g_trace.markerReliedOn = true;
    const std::string& marker = g_trace.setup.marker;
    if (!DataOnDisk(marker))
        Violation(call, path, "marker", "the commit marker's data is not synced");
    if (!PathOnDisk(marker))
        Violation(call, path, "marker", "the commit marker's folder entry is not synced");
}

void CheckMarkerRemoval(const char* call, const std::string& path)
{
    if (path != g_trace.setup.marker)
        return;
    // A name changed more than once is one violation, told by its last change.
    std::set<std::string> told;
    // Walking from the newest change means told keeps the last change of each name, and earlier
    // ones are skipped.
    for (auto change = g_trace.sinceMarker.rbegin(); change != g_trace.sinceMarker.rend(); ++change)
        if (!NameOnDisk(change->path) && told.insert(change->path).second)
            Violation(call, path, "removal",
                      change->call + " of " + change->path + " at step " +
                          std::to_string(change->step) + " is not synced in its folder");
    // After its removal the marker no longer protects anything, so its state is cleared, whether
    // or not the removal then succeeds.
    g_trace.markerWritten = false;
    g_trace.sinceMarker.clear();
}

// A file about to take the name to (a rename or a link).
void BeforeNewName(const char* call, const std::string& from, const std::string& to)
{
    struct stat info;
    // Only a followed regular file is checked; renaming a folder or a link moves no data of its
    // own.
    if (Followed(from) && lstat(from.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        !DataOnDisk(from))
        Violation(call, from + " -> " + to, "data", "the file's data is not synced");
    // Taking the tree file's name requires every file listed by namedFiles to have both its data
    // and its names on disk.
    if (to == g_trace.setup.treeFile && g_trace.setup.namedFiles)
        for (const std::string& named : g_trace.setup.namedFiles())
            ExpectOnDisk(call, named, "tree");
    CheckMarkerReliedOn(call, to);
}

void AfterNewName(const std::string& to)
{
    if (to == g_trace.setup.marker) {
        g_trace.markerWritten = true;
        // A new marker starts a new round: its check is due again and earlier changes no longer
        // count.
        g_trace.markerReliedOn = false;
        g_trace.sinceMarker.clear();
    }
}

int FollowRename(const char* call, const std::string& from, const std::string& to,
                 const std::function<int()>& real)
{
    BeforeNewName(call, from, to);
    // Both names are recorded before the real call, so the disk's view of the source and of a
    // replaced target is kept.
    NoteNameChange(from);
    NoteNameChange(to);
    int result = real();
    if (result == 0) {
        NameChanged(call, from);
        NameChanged(call, to);
        AfterNewName(to);
    }
    return result;
}

int FollowLink(const char* call, const std::string& from, const std::string& to,
               const std::function<int()>& real)
{
    BeforeNewName(call, from, to);
    // A link leaves the source name in place, so only the new name changes.
    NoteNameChange(to);
    int result = real();
    if (result == 0) {
        NameChanged(call, to);
        AfterNewName(to);
    }
    return result;
}

int FollowRemoval(const char* call, const std::string& path, const std::function<int()>& real)
{
    // The marker's reliance is checked before its removal; for the marker's own path that check
    // returns at once.
    CheckMarkerReliedOn(call, path);
    CheckMarkerRemoval(call, path);
    NoteNameChange(path);
    int result = real();
    if (result == 0)
        NameChanged(call, path);
    return result;
}

// An open that may create or truncate: the new name and the emptied data are changes.
int FollowOpen(const char* call, const std::string& path, int flags,
               const std::function<int()>& real)
{
    const bool existed = IdentityOf(path) != IDENTITY(0, 0);
    // existed is taken before the call, so opening an existing file with O_CREAT is not a name
    // change.
    const bool creates = (flags & O_CREAT) != 0 && !existed;
    if (creates) {
        CheckMarkerReliedOn(call, path);
        NoteNameChange(path);
    }
    int fd = real();
    if (fd >= 0 && creates)
        NameChanged(call, path);
    // O_TRUNC empties the data only when the open can write: with O_RDONLY it is not noted.
    if (fd >= 0 && (creates || ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY)))
        NoteDataChange(fd);
    return fd;
}

int OpenFlagsOfMode(const char* mode)
{
    if (mode == nullptr)
        return 0;
    // w and w+ create and truncate, a and a+ create, and r and r+ change nothing. Only whether the
    // access mode is read-only matters later, so w+ is given O_WRONLY.
    if (mode[0] == 'w')
        return O_CREAT | O_TRUNC | O_WRONLY;
    if (mode[0] == 'a')
        return O_CREAT | O_WRONLY;
    return 0;
}

}  // namespace

void DurabilityTraceStart(const DURABILITY_SETUP& setup)
{
    // Starting again drops any state left by an earlier trace.
    g_trace = TRACE();
    g_trace.setup = setup;
    g_trace.armed = true;
}

void DurabilityTraceExpectOnDisk(const std::vector<std::string>& paths, const std::string& rule)
{
    // Violations found here are reported under the current step with the call name end. The flag
    // is cleared afterwards whatever it held before.
    t_inside = true;
    for (const std::string& path : paths)
        ExpectOnDisk("end", path, rule);
    t_inside = false;
}

std::vector<std::string> DurabilityTraceStop()
{
    // The trace is disarmed before the reset, so calls made during the reset are not followed.
    g_trace.armed = false;
    std::vector<std::string> violations;
    violations.swap(g_trace.violations);
    g_trace = TRACE();
    return violations;
}


int DurabilityFollowOpen(const char* call, int folderFd, const char* path, int flags,
                         const std::function<int()>& real)
{
    return RunFollowed(real, [&](const std::function<int()>& kept) {
        return FollowOpen(call, Absolute(folderFd, path), flags, kept);
    });
}

FILE* DurabilityFollowFopen(const char* path, const char* mode,
                            const std::function<FILE*()>& real)
{
    Following following;
    if (!following.Active())
        return real();
    FILE* file = nullptr;
    FollowOpen("fopen", Absolute(AT_FDCWD, path), OpenFlagsOfMode(mode),
               Kept<int>(following, [&] {
                   file = real();
                   // FollowOpen expects a descriptor, so a stream becomes its fileno, or -1 when
                   // fopen failed.
                   return file == nullptr ? -1 : fileno(file);
               }));
    following.Finish();
    return file;
}

void DurabilityNoteData(int fd)
{
    Following following;
    if (following.Active())
        NoteDataChange(fd);
    // Finish puts back the errno seen at construction, which is the one the real call left, after
    // NoteDataChange's own fstat and readlink calls.
    following.Finish();
}

void DurabilityNoteSync(int fd)
{
    Following following;
    if (following.Active())
        NoteSync(fd);
    following.Finish();
}

void DurabilityNoteSyncAll()
{
    Following following;
    if (following.Active()) {
        // Every pending file and folder counts as synced.
        g_trace.unsyncedData.clear();
        g_trace.folders.clear();
    }
    following.Finish();
}

int DurabilityFollowRename(const char* call, int fromFd, const char* from, int toFd,
                           const char* to, const std::function<int()>& real)
{
    return RunFollowed(real, [&](const std::function<int()>& kept) {
        return FollowRename(call, Absolute(fromFd, from), Absolute(toFd, to), kept);
    });
}

int DurabilityFollowLink(const char* call, int fromFd, const char* from, int toFd,
                         const char* to, const std::function<int()>& real)
{
    const std::function<int()> noLink = [] {
        errno = EPERM;
        return -1;
    };
    // With failLinks set, links into the followed folder get EPERM without the real call being
    // made. The checks before the link still run, and the failed result records no change. The
    // refusal applies even when the call is not followed.
    const bool refused = g_trace.setup.failLinks && Followed(Absolute(toFd, to));
    return RunFollowed(refused ? noLink : real, [&](const std::function<int()>& kept) {
        return FollowLink(call, Absolute(fromFd, from), Absolute(toFd, to), kept);
    });
}

int DurabilityFollowRemoval(const char* call, int folderFd, const char* path,
                            const std::function<int()>& real)
{
    return RunFollowed(real, [&](const std::function<int()>& kept) {
        return FollowRemoval(call, Absolute(folderFd, path), kept);
    });
}

int DurabilityFollowMkdir(const char* call, int folderFd, const char* path,
                          const std::function<int()>& real)
{
    return RunFollowed(real, [&](const std::function<int()>& kept) {
        // A new folder is handled like a created file: the marker check comes first, then the name
        // is recorded, then the change is registered if the call succeeds.
        const std::string absolute = Absolute(folderFd, path);
        CheckMarkerReliedOn(call, absolute);
        NoteNameChange(absolute);
        int result = kept();
        if (result == 0)
            NameChanged(call, absolute);
        return result;
    });
}
