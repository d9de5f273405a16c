#include "disklib/base/file_made.h"

#include <fcntl.h>
#include <unistd.h>

#include "disklib/base/file.h"
#include "disklib/base/folder_held.h"

namespace {

FILE_MADE_CALLBACK g_callback = NULL;
void* g_user = NULL;

}  // namespace

void FileSetMadeCallback(FILE_MADE_CALLBACK callback, void* user, FILE_MADE_CALLBACK* previous,
                         void** previousUser)
{
    if (previous != NULL)
        *previous = g_callback;
    if (previousUser != NULL)
        *previousUser = g_user;
    g_callback = callback;
    g_user = user;
}

bool FileTellMade(const char* path)
{
    return g_callback == NULL || g_callback(path, g_user);
}

bool FileCreateTold(const char* path, u32 mode, FILE** out)
{
    return FileCreateToldAt(AT_FDCWD, path, mode, out);
}

bool FileCreateToldAt(int folderFd, const char* name, u32 mode, FILE** out)
{
    // A path is made, and a refused file removed, in its held folder (folder_held.h): never
    // a name of the same path in a folder swapped in meanwhile.
    FOLDER_PLACE place;
    place.folderFd = folderFd;
    place.name = name;
    if (folderFd == AT_FDCWD && !FolderHeldPlace(name, &place))
        return false;
    if (!FileCreateAt(place.folderFd, place.name, mode, out))
        return false;
    if (FileTellMade(name))
        return true;
    FileClose(*out);
    *out = NULL;
    unlinkat(place.folderFd, place.name, 0);
    return false;
}
