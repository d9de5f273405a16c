// Interim stand-ins for helpers that the VM tree's support and model code provide; removed
// when that code is merged.
#ifndef SHELL_INTERIM_SUPPORT_H
#define SHELL_INTERIM_SUPPORT_H

#include <string>

// Writes bytes to a temporary beside path, syncs it and renames it over path.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);

#endif
