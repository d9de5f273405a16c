// Files read out of an XFS image without mounting it: xfs_db lists a file's size and extents,
// and the extents' blocks are copied from the image.
#ifndef TESTS_SUPPORT_XFS_FILE_COPY_H
#define TESTS_SUPPORT_XFS_FILE_COPY_H

#include <string>

// Writes the content of the file at path (absolute inside the file system, e.g. "/a/b.bin")
// of the XFS image to out; fails the current test (returning false) when xfs_db's answer
// does not parse.
bool XfsToolCopyFile(const std::string& image, const std::string& path, const std::string& out);

#endif
