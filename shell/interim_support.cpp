#include "shell/interim_support.h"

#include "disklib/base/file.h"

bool ReplaceFileContents(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + "_VEK_TEMP";
    FILE* file = nullptr;
    if (!FileCreate(temporary.c_str(), &file))
        return false;
    bool written = bytes.empty() || FileWriteAt(file, 0, static_cast<u32>(bytes.size()), bytes.data());
    written = FileClose(file) && written;
    written = written && FileSyncPath(temporary.c_str()) && FileRename(temporary.c_str(), path.c_str());
    if (!written) {
        FileRemove(temporary.c_str());
        return false;
    }
    FileSyncFolderOf(path.c_str());
    return true;
}
