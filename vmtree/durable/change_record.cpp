/*
 * Keeps one change record file for an operation. Begin creates it through CreateChangeRecord and
 * hooks a file-made callback. Write rewrites the file, filling in each made file's identity from
 * madeByRun_. Remove deletes the file and unhooks. Callbacks stack: Watch installs TellRecord and
 * keeps the callback it replaced, and StopWatching puts that one back. TreeSaveTemporaries lists
 * free temporary names beside the tree file and beside the file its resolved path leads to.
 */
#include "vmtree/durable/change_record.h"

#include <algorithm>
#include <cstdlib>

#include "vmtree/model/file_replacing_write.h"
#include "vmtree/support/wide_text.h"

namespace {

// Turns the plain callback into a call on the record passed as its user data.
bool TellRecord(const char* path, void* record)
{
    return static_cast<CChangeRecord*>(record)->RecordMade(path);
}

bool Lists(const std::vector<std::string>& paths, const std::string& path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

CChangeRecord::~CChangeRecord()
{
    StopWatching();
}

void CChangeRecord::Watch()
{
    StopWatching();
    // Saves the callback installed until now, so StopWatching can put it back.
    FileSetMadeCallback(TellRecord, this, &previous_, &previousUser_);
    watching_ = true;
}

void CChangeRecord::StopWatching()
{
    if (!watching_)
        return;
    watching_ = false;
    FILE_MADE_CALLBACK top = nullptr;
    void* topUser = nullptr;
    // Restores the earlier callback and reads back the one that was installed until now.
    FileSetMadeCallback(previous_, previousUser_, &top, &topUser);
    // A record begun after this one and still held keeps being told.
    if (topUser != this)
        FileSetMadeCallback(top, topUser);
}

bool CChangeRecord::RecordMade(const std::string& path)
{
    const bool made = Lists(last_.made, path);
    // Paths the record lists neither as made nor as removals are ignored and count as success, as
    // does any path while no record is held.
    if (!Active() || (!made && !Lists(last_.removals, path)))
        return true;
    if (made) {
        const FILE_IDENTITY identity = IdentityOf(path);
        // An inode of 0 means the identity could not be read; this is reported as failure.
        if (identity.inode == 0)
            return false;
        madeByRun_[path] = identity;
    }
    // Writes the last marker again; Write fills in the identity just stored for that made file.
    return Write(last_);
}

bool CChangeRecord::Begin(const std::wstring& dataFile, const CHANGE_RECORD_TEXT& marker,
                          std::wstring* folder, std::string* problem)
{
    // Cleared first, so that after an empty data file or a failed create, Active() is false.
    path_.clear();
    folders_.Begin();
    if (dataFile.empty())
        return true;
    first_ = marker;
    std::wstring path;
    if (!CreateChangeRecord(dataFile, &first_, &path, folder, problem, &record_))
        return false;
    path_ = path;
    last_ = first_;
    madeByRun_.clear();
    Watch();
    return true;
}

bool CChangeRecord::Write(const CHANGE_RECORD_TEXT& marker) const
{
    if (!Active())
        return true;
    // The tree and start time always come from the first record, whatever marker holds.
    CHANGE_RECORD_TEXT record = marker;
    record.treeFile = first_.treeFile;
    record.treeFolderDevice = first_.treeFolderDevice;
    record.treeFolderInode = first_.treeFolderInode;
    record.sinceNs = first_.sinceNs;
    record.madeWere.assign(record.made.size(), FILE_IDENTITY());
    for (size_t i = 0; i < record.made.size(); ++i) {
        const auto made = madeByRun_.find(record.made[i]);
        if (made != madeByRun_.end())
            record.madeWere[i] = made->second;
    }
    // Stores the marker as given, without identities, so RecordMade can write it again later.
    last_ = marker;
    return WriteChangeRecord(&record_, record);
}

bool CChangeRecord::Remove()
{
    if (!Active())
        return true;
    if (!record_.Remove())
        return false;
    // Stops watching only once the file is gone; when removal fails, the record stays active and
    // watched.
    StopWatching();
    path_.clear();
    return true;
}

std::vector<std::string> TreeSaveTemporaries(const std::wstring& dataFile)
{
    // A save takes the first free name; a few more stand for names taken meanwhile.
    const size_t kNamesPerFile = 4;
    std::vector<std::string> temporaries;
    const std::string treeFile = RecordTreeFile(dataFile);
    if (treeFile.empty())
        return temporaries;
    temporaries = FreeTemporaryNames(treeFile, kNamesPerFile);
    // realpath allocates the result, which is freed below.
    char* resolved = realpath(treeFile.c_str(), nullptr);
    if (resolved != nullptr) {
        const std::string linked = RecordTreeFile(Utf8ToWide(resolved));
        free(resolved);
        // Added only when the resolved path names a different tree file, so the same names are not
        // listed twice.
        if (!linked.empty() && linked != treeFile)
            for (const std::string& name : FreeTemporaryNames(linked, kNamesPerFile))
                temporaries.push_back(name);
    }
    return temporaries;
}
