// Reaching a folder by its path without following a link that someone else could have put on
// the way. Users keep links of their own in their paths (a home folder or a folder of
// machines on another disk), so links are followed, but only where no one but the user or
// root could have made them: in a folder that the user or root owns, that no one else may
// write (its group may, when no one but the user is in it: GroupIsUsersAlone), or a sticky
// one where the link is the user's or root's, on a file system that keeps owners. Anywhere
// else a link may have been planted, or swapped in for a folder, by another account, and a
// change that followed it would act on files outside its own.
//
// A walk starts at '/', takes one name at a time and holds each folder open, so that what it
// returns is the folder it checked, whatever is renamed or swapped on the way meanwhile.
#ifndef VMTREE_SUPPORT_TRUSTED_WAY_H
#define VMTREE_SUPPORT_TRUSTED_WAY_H

#include <sys/stat.h>

#include <string>

// The folder at path (absolute, UTF-8), opened with O_RDONLY | O_DIRECTORY; -1 when the walk
// failed (errno set). A link at the folder's own name is followed only with followLast.
// When the walk stopped at a link it may not follow, *plantedLink names that link (the way to
// it as walked, links before it resolved), and is empty otherwise.
int OpenFolderByTrustedWay(const std::string& path, bool followLast, std::string* plantedLink);

// The regular file at path, opened with flags (O_NOFOLLOW added): the walk reaches its folder
// and a link at its own name is followed only where a walk follows links. -1 when the walk
// failed or the name is no regular file (errno set); *plantedLink as above.
int OpenFileByTrustedWay(const std::string& path, int flags, std::string* plantedLink);

// The folder that holds the file path stands for, opened with O_RDONLY | O_DIRECTORY, reached
// as OpenFileByTrustedWay reaches it; *name is the file's name in it and *way the folder's
// path as walked (links resolved). The name may be free: the file is then to be made there.
// A link at the file's own name that leads to nothing is not followed (a file made through it
// could land wherever it points): *name is the link's own. -1 as OpenFolderByTrustedWay.
int OpenFolderOfFileByTrustedWay(const std::string& path, std::string* way, std::string* name,
                                 std::string* plantedLink);

// Why someone but the user and root could take, rename or remove the name in the open folder
// (entry: what lstat tells of what stands there; null for a name still free, to be the
// user's): the folder is another's, on a drive that does not keep owners, or others may
// write in it (the members of a group that is the user's alone aside) and it is not sticky
// with the name the user's or root's. Empty when no one could: the rule by which a walk
// follows a link.
std::string WhyNameNotKept(int folderFd, const struct stat* entry);

// The folder at path (a link at its own name followed), opened with O_RDONLY | O_DIRECTORY,
// reached by a walk that takes each name only from a folder where no one else could have
// taken, renamed or removed it (WhyNameNotKept): for the user's own records, which no one
// else may move away or swap. A name missing on the way is made as a folder of the user's
// alone (0700), on the disk before anything is made in it. -1 when the way is not such:
// *faultFolder names the folder at fault and *fault says what is wrong with it.
int OpenFolderByKeptWay(const std::string& path, std::string* faultFolder, std::string* fault);

// The first link on the way to path (every name but the last: the folders that lead to it)
// that a walk would not follow; empty when there is none, also when the way ends at a name
// that does not exist or at something other than a folder.
std::string PlantedLinkOnWayTo(const std::string& path);

// As PlantedLinkOnWayTo, and a link at path's own name (or on the way to what it leads to)
// counts too: for a file the program writes through a link the user keeps.
std::string PlantedLinkOnPath(const std::string& path);

#endif
