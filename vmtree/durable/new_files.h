// The files an operation makes: checked to be free before the first write, created so that
// an existing file is never taken over, and removed again when the operation is undone.
#ifndef VMTREE_DURABLE_NEW_FILES_H
#define VMTREE_DURABLE_NEW_FILES_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// False with *taken set to the first destination that cannot be written: one that does not
// normalise, already exists (a dangling link included), is named twice, or is one of the
// sources (normalised paths).
bool DestinationsFree(const std::vector<std::wstring>& destinations,
                      const std::vector<std::wstring>& sources, std::wstring* taken);

// Removes one file an operation made.
typedef std::function<void(const std::wstring&)> NEW_FILE_REMOVER;
// True when the open file is the one the operation made under the path.
typedef std::function<bool(const std::wstring&, FILE*)> NEW_FILE_CHECK;

class CNewFiles {
public:
    // Files removed by their paths.
    CNewFiles();
    // Files removed by remove and told apart by isOwn: a staging folder takes them out and
    // knows them through its own descriptor, so that a swapped folder name never leads the
    // removal, or a write into a file made before, elsewhere.
    CNewFiles(const NEW_FILE_REMOVER& remove, const NEW_FILE_CHECK& isOwn)
        : remove_(remove), isOwn_(isOwn)
    {
    }
    CNewFiles(const CNewFiles&) = delete;
    CNewFiles& operator=(const CNewFiles&) = delete;

    // Runs copy, which creates path itself exclusively (the file layer's copies do), and
    // records path once copy made it. A file that was there before is neither taken over
    // nor recorded; a copy that fails (or is cancelled) leaves nothing behind.
    // copy's result: 0 copied, anything else not.
    int CopyNew(const std::wstring& path, const std::function<int()>& copy);
    // Creates path only when nothing is there (O_EXCL, a link there refused) with the
    // permission bits mode (before the umask), records it and writes the bytes.
    bool WriteNew(const std::wstring& path, const std::string& bytes, unsigned mode);
    // Records a file that someone else (the disk library) creates for this operation.
    void Record(const std::wstring& path);
    // False when file, opened under path to be written again, is not the one made there
    // (always true for files known by their paths only).
    bool IsOwn(const std::wstring& path, FILE* file) const { return !isOwn_ || isOwn_(path, file); }
    // Puts every recorded file on stable storage, then the folders that hold them: done
    // before anything (the tree data file, a change record) names them, so that a power loss
    // never leaves a name pointing at an empty or missing file. False when a sync failed.
    bool SyncAll() const;
    // Removes every recorded file, newest first, and forgets them.
    void RemoveAll();
    const std::vector<std::wstring>& Files() const { return files_; }

private:
    NEW_FILE_REMOVER remove_;
    NEW_FILE_CHECK isOwn_;
    std::vector<std::wstring> files_;
};

#endif
