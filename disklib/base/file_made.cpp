#include "disklib/base/file_made.h"

#include "disklib/base/file.h"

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
    if (!FileCreateWithMode(path, mode, out))
        return false;
    if (FileTellMade(path))
        return true;
    FileClose(*out);
    *out = NULL;
    FileRemove(path);
    return false;
}
