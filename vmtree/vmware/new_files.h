// The files an operation makes: checked to be free before the first write, created so that
// an existing file is never taken over, and removed again when the operation is undone.
#ifndef VMTREE_VMWARE_NEW_FILES_H
#define VMTREE_VMWARE_NEW_FILES_H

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

class CNewFiles {
public:
    // Files removed by their paths.
    CNewFiles();
    // Files removed by remove: a staging folder takes them out through its own descriptor,
    // so that a swapped folder name never leads the removal elsewhere.
    explicit CNewFiles(const NEW_FILE_REMOVER& remove) : remove_(remove) {}
    CNewFiles(const CNewFiles&) = delete;
    CNewFiles& operator=(const CNewFiles&) = delete;

    // Runs copy, which creates path itself exclusively (the file layer's copies do), and
    // records path once copy made it. A file that was there before is neither taken over
    // nor recorded; a copy that fails (or is cancelled) leaves nothing behind.
    // copy's result: 0 copied, anything else not.
    int CopyNew(const std::wstring& path, const std::function<int()>& copy);
    // Creates path only when nothing is there (O_EXCL, a link there refused), records it and
    // writes the bytes.
    bool WriteNew(const std::wstring& path, const std::string& bytes);
    // Records a file that someone else (the disk library) creates for this operation.
    void Record(const std::wstring& path);
    // Removes every recorded file, newest first, and forgets them.
    void RemoveAll();
    const std::vector<std::wstring>& Files() const { return files_; }

private:
    NEW_FILE_REMOVER remove_;
    std::vector<std::wstring> files_;
};

#endif
