// Where the running program lies, read from /proc/self/exe.
#ifndef VMTREE_SUPPORT_EXECUTABLE_PATH_H
#define VMTREE_SUPPORT_EXECUTABLE_PATH_H

#include <string>

// The target of a symbolic link; empty when it cannot be read or is 4,096 bytes or longer.
std::wstring ReadLinkPath(const char* link);
// The executable's path; empty when it cannot be read.
std::wstring GetExecutablePath();
// Its folder with a trailing '/'; empty when the path is.
std::wstring GetExecutableDirectory();

#endif
