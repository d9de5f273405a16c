// Writing a whole file so that a failed write leaves the old file as it was: for the tree
// data file, and for any other file the program rewrites whole.
#ifndef VMTREE_MODEL_FILE_REPLACING_WRITE_H
#define VMTREE_MODEL_FILE_REPLACING_WRITE_H

#include <functional>
#include <string>

// Asked once the new content is complete, right before it takes the place of the file at
// target (the path a link resolves to): false leaves that file as it is and the write fails.
// newFile names the complete new content, which the rename keeps as it is; it is empty for
// a write in place, asked before the file is truncated.
typedef std::function<bool(const std::string& target, const std::string& newFile)>
    REPLACE_CHECK;

// Makes content the whole file at path; true when every byte was written and reached
// stable storage.
// - The content goes into path + "_VEK_TEMP" (or, where that name is taken, one with ".<n>"
//   added: nothing under such a name is ever removed or written), created afresh beside the
//   file with the old file's permissions (and owner where allowed), is flushed and synced,
//   and is renamed over the old file; then the folder is synced. Any failure before the rename removes
//   the temporary and leaves the old file byte for byte as it was.
// - A file the user may not write is not replaced (false), as writing it in place would
//   fail; the rename alone would not have asked.
// - A path that is a symbolic link is written through to the file it finally names; the
//   link stays a link. A link to nothing is written through as it stands.
// - Where no temporary can be made beside the file (a folder the user may not write in, or
//   a name too long for the suffix), the file is truncated and written in place, and every
//   write, flush, close and sync is checked; a failure there can leave it incomplete.
// - check, when given, may still refuse the replace (see REPLACE_CHECK).
bool WriteFileReplacing(const std::wstring& path, const std::string& content,
                        const REPLACE_CHECK& check = REPLACE_CHECK());

#endif
