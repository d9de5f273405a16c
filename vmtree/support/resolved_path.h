// One file reached by different paths: through a link of the user's (~/VMs -> /data/VMs), by
// its real path, or relative to the working folder. Records of changes keep the paths a run
// saw; a later run may reach the same files another way.
#ifndef VMTREE_SUPPORT_RESOLVED_PATH_H
#define VMTREE_SUPPORT_RESOLVED_PATH_H

#include <string>

// path with every link on the way to its last name resolved (realpath of its folder; the last
// name itself is not followed) and a relative path made absolute. Below the deepest folder on
// the way that exists now, the path is kept as written; path itself when none resolves.
std::string ResolvedPath(const std::string& path);

// path as it is, or relative to the working folder made absolute (the folder's path as
// getcwd tells it); path itself when the working folder is not known.
std::string AbsolutePath(const std::string& path);

// The two paths name the same file: equal as written or once resolved.
bool SameResolvedPath(const std::string& a, const std::string& b);

#endif
