#include "vmtree/vmware/staged_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmware/new_machine.h"

namespace {

// Removes a staging folder's files and the folder; a link under its name goes as a link.
// False when something that is not a plain file or link is inside.
bool RemoveStage(const std::string& stage)
{
    struct stat info;
    if (lstat(stage.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlink(stage.c_str()) == 0;
    DIR* folder = opendir(stage.c_str());
    if (folder == nullptr)
        return false;
    bool cleared = true;
    while (dirent* item = readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = stage + "/" + name;
        cleared = cleared && lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
                  unlink(path.c_str()) == 0;
    }
    closedir(folder);
    return cleared && rmdir(stage.c_str()) == 0;
}

// from takes the name to only when nothing is there: a second name, then the first removed
// (a rename where the file system has no hard links, after checking the name is free).
bool MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    int linked = FileLink(from.c_str(), to.c_str());
    if (linked == 0)
        return FileRemove(from.c_str());
    struct stat info;
    return linked == 1 && lstat(to.c_str(), &info) != 0 && errno == ENOENT &&
           FileRename(from.c_str(), to.c_str());
}

}  // namespace

CStagedFiles::CStagedFiles(const std::wstring& folder, const std::wstring& vmxName)
    : folder_(folder), stage_(folder + L"/" + vmxName + Utf8ToWide(FILE_REPLACE_TEMP_SUFFIX))
{
}

CStagedFiles::~CStagedFiles()
{
    if (created_)
        RemoveStage(WideToUtf8(stage_));
}

bool CStagedFiles::Create()
{
    const std::string stage = WideToUtf8(stage_);
    created_ = RemoveStage(stage) && mkdir(stage.c_str(), 0700) == 0;
    return created_;
}

std::wstring CStagedFiles::Staged(const std::wstring& finalPath) const
{
    return stage_ + L"/" + FileNamePart(finalPath);
}

bool CStagedFiles::MoveIntoPlace(const std::vector<std::wstring>& names)
{
    for (const std::wstring& name : names)
        if (!FileSyncPath(CUtf8Buffer(Staged(name)).Data()))
            return false;
    std::vector<std::wstring> moved;
    for (const std::wstring& name : names) {
        if (!MoveWithoutReplacing(WideToUtf8(Staged(name)), WideToUtf8(name))) {
            for (const std::wstring& done : moved)
                FileRemove(CUtf8Buffer(done).Data());
            return false;
        }
        moved.push_back(name);
    }
    FileSyncPath(CUtf8Buffer(folder_).Data());
    created_ = !RemoveStage(WideToUtf8(stage_));
    return true;
}
