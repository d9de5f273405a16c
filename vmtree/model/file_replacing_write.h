// Writing a whole file so that a failed write leaves the old file as it was: for the tree
// data file, and for any other file the program rewrites whole.
#ifndef VMTREE_MODEL_FILE_REPLACING_WRITE_H
#define VMTREE_MODEL_FILE_REPLACING_WRITE_H

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

// Asked once the new content is complete, right before it takes the place of the file at
// target (the path a link resolves to): false leaves that file as it is and the write fails.
// replaced is what stat tells of the file that would be replaced, null when there is none;
// for a write in place it is the very file opened for the write (no link followed), so that
// a check approves only what is then cut and written.
typedef std::function<bool(const std::string& target, const struct stat64* replaced)>
    REPLACE_CHECK;

// Makes content the whole file at path; true when every byte was written and reached
// stable storage.
// - The file's folder is walked to once by the trusted way (trusted_way.h) and held open:
//   the temporary is made in it, written through the descriptor it was made with, given its
//   mode and owner on that descriptor, and renamed (or removed) in that folder only, whatever
//   is swapped for the folder's path meanwhile.
// - The content goes into path + "_VEK_TEMP" (or, where that name is taken, the first free one
//   with ".<n>" added, n up to 9999: nothing under such a name is ever removed or written), created afresh beside the
//   file with the old file's permissions (and owner where allowed), is flushed and synced,
//   and is renamed over the old file; then the folder is synced. Any failure before the rename removes
//   the temporary and leaves the old file byte for byte as it was.
// - A file the user may not write is not replaced (false), as writing it in place would
//   fail; the rename alone would not have asked.
// - A path that is a symbolic link is written through to the file it finally names; the
//   link stays a link. A link to nothing is never followed: the new file takes the link's
//   own place by the rename, and where no temporary can be made the write is refused.
// - Where no temporary can be made beside the file (a folder the user may not write in, or
//   a name too long for the suffix), the file is truncated and written in place, and every
//   write, flush, close and sync is checked; a failure there can leave it incomplete. The
//   name is opened without following a link and must name a regular file; a file missing
//   there is made only when nothing at all stands under the name.
// - A path whose way, or whose own name, is a link that another account could have put there
//   (trusted_way.h) is not written (false).
// - check, when given, may still refuse the replace (see REPLACE_CHECK).
// - written, when given, receives what fstat tells of the new content once it is complete.
bool WriteFileReplacing(const std::wstring& path, const std::string& content,
                        const REPLACE_CHECK& check = REPLACE_CHECK(),
                        struct stat64* written = nullptr);

// The n-th name (from 0) a write of the file at target (a path no link leads on from) tries for
// its temporary.
std::string TemporaryNameFor(const std::string& target, int n);
// The first count of those names that are free now: the names a write begun later takes its
// temporary under, unless someone takes them first.
std::vector<std::string> FreeTemporaryNames(const std::string& target, size_t count);

#endif
