#include "vmtree/durable/node_folder_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

// O_NOFOLLOW: a link under a folder's name is not entered. O_DIRECTORY refuses a FIFO before
// it is opened, so nothing waits for a writer.
const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// An open folder, closed when it goes out of scope.
class CFolderFd {
public:
    explicit CFolderFd(int fd) : fd_(fd) {}
    ~CFolderFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    CFolderFd(const CFolderFd&) = delete;
    CFolderFd& operator=(const CFolderFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// path with "." dropped, ".." folded and no final '/'; empty when that cannot be done.
std::string NormalText(const std::string& path)
{
    std::wstring normal;
    if (!NormalizePath(Utf8ToWide(path), normal))
        return std::string();
    StripTrailingSlash(normal);
    return WideToUtf8(normal);
}

// The names that lead from folder to file (both normal), the file's own last; none when file
// is not below folder.
std::vector<std::string> NamesBelow(const std::string& folder, const std::string& file)
{
    const std::string prefix = folder + "/";
    std::vector<std::string> names;
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0)
        return names;
    for (size_t start = prefix.size(); start <= file.size();) {
        const size_t end = std::min(file.find('/', start), file.size());
        const std::string name = file.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return std::vector<std::string>();
        names.push_back(name);
        start = end + 1;
    }
    return names;
}

// Removes names[index..] below the open folder: each folder on the way entered without
// following a link, the last name unlinked itself (a folder there stays).
void RemoveBelow(int folderFd, const std::vector<std::string>& names, size_t index)
{
    if (index + 1 == names.size()) {
        unlinkat(folderFd, names[index].c_str(), 0);
        return;
    }
    CFolderFd next(openat(folderFd, names[index].c_str(), kFolderFlags));
    if (next.Get() >= 0)
        RemoveBelow(next.Get(), names, index + 1);
}

bool IsLink(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::string NodeFolderOf(const std::string& nodeVmx)
{
    return nodeVmx.substr(0, nodeVmx.rfind('/'));
}

NODE_FOLDER_REMOVAL RemoveNodeFiles(const std::string& nodeVmx,
                                    const std::vector<std::string>& files, std::string* link)
{
    const std::string normalFolder = NormalText(NodeFolderOf(nodeVmx));
    if (normalFolder.empty())
        return NODE_FOLDER_REMOVED;
    CFolderFd opened(OpenFolderByTrustedWay(normalFolder, false, link));
    if (opened.Get() < 0 && link->empty() && IsLink(normalFolder))
        *link = normalFolder;
    if (opened.Get() < 0)
        return link->empty() ? NODE_FOLDER_REMOVED : NODE_FOLDER_LINKED;
    for (const std::string& file : files) {
        const std::vector<std::string> names = NamesBelow(normalFolder, NormalText(file));
        if (!names.empty())
            RemoveBelow(opened.Get(), names, 0);
    }
    return NODE_FOLDER_REMOVED;
}
