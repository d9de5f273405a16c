// Copies of fixture folders in the test's own process, as `cp -a --reflink=auto
// --sparse=always` makes them: kill matrices copy a pristine tree for every kill point.
#ifndef TESTS_SUPPORT_FOLDER_COPY_H
#define TESTS_SUPPORT_FOLDER_COPY_H

#include <string>

// Copies everything below from into to (made when missing): folders, regular files (cloned
// where the file system can, else with their holes kept), symbolic links and named pipes,
// with their modes, owners and times, and hard links between the copied files kept as
// links. Anything else is copied by cp -a. False when anything failed.
bool CopyFolderTree(const std::string& from, const std::string& to);

#endif
