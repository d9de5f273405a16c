// Reading a whole open file with a bound on what it takes: a file planted or grown beyond
// any size a reader expects costs at most one chunk past the bound, never its whole size.
#ifndef VMTREE_SUPPORT_CAPPED_READ_H
#define VMTREE_SUPPORT_CAPPED_READ_H

#include <cstddef>
#include <string>

// Appends what fd holds up to its end to text. False on a read error, or as soon as text
// holds more than limit bytes (then it holds at most one 64 KiB chunk more).
bool ReadCapped(int fd, size_t limit, std::string* text);

#endif
