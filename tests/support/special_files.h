// Names that are no regular files, for tests of readers that must refuse them: opening one
// would wait for a writer (a FIFO) or read without end (a device).
#ifndef TESTS_SUPPORT_SPECIAL_FILES_H
#define TESTS_SUPPORT_SPECIAL_FILES_H

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// Makes, in dir, a FIFO without a writer ("fifo"), a folder ("folder") and a link to the FIFO
// ("fifo-link"); returns their paths with /dev/zero.
std::vector<std::string> MakeNotRegularFiles(const TempDir& dir);

#endif
