#include "vmtree/durable/change_record.h"

#include <unistd.h>

#include <cstdlib>

#include "disklib/base/file_replace.h"
#include "vmtree/support/wide_text.h"

CChangeRecord::~CChangeRecord()
{
    if (lockFd_ >= 0)
        close(lockFd_);
}

bool CChangeRecord::Begin(const std::wstring& dataFile, const COMMIT_MARKER& marker,
                          std::wstring* folder, std::string* problem)
{
    path_.clear();
    if (dataFile.empty())
        return true;
    first_ = marker;
    std::wstring path;
    if (lockFd_ >= 0)
        close(lockFd_);
    lockFd_ = -1;
    if (!CreateChangeRecord(dataFile, &first_, &path, folder, problem, &lockFd_))
        return false;
    path_ = path;
    return true;
}

bool CChangeRecord::Write(const COMMIT_MARKER& marker) const
{
    if (!Active())
        return true;
    COMMIT_MARKER record = marker;
    record.treeFile = first_.treeFile;
    record.treeFolderDevice = first_.treeFolderDevice;
    record.treeFolderInode = first_.treeFolderInode;
    record.sinceNs = first_.sinceNs;
    return WriteCommitMarker(path_, record);
}

bool CChangeRecord::Remove()
{
    if (!Active())
        return true;
    if (!RemoveCommitMarker(path_))
        return false;
    path_.clear();
    close(lockFd_);
    lockFd_ = -1;
    return true;
}

std::vector<std::string> TreeSaveTemporaries(const std::wstring& dataFile)
{
    std::vector<std::string> temporaries;
    const std::string treeFile = RecordTreeFile(dataFile);
    if (treeFile.empty())
        return temporaries;
    temporaries.push_back(treeFile + FILE_REPLACE_TEMP_SUFFIX);
    char* resolved = realpath(treeFile.c_str(), nullptr);
    if (resolved != nullptr) {
        const std::string linked = RecordTreeFile(Utf8ToWide(resolved));
        free(resolved);
        if (!linked.empty() && linked != treeFile)
            temporaries.push_back(linked + FILE_REPLACE_TEMP_SUFFIX);
    }
    return temporaries;
}
