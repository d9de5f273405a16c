// Raw digests of disks remembered by the bytes of the files each disk reads, shared by the
// worker processes of a test through a folder: a matrix of kill points leaves each disk in one
// of a few states, and qemu-img reading every disk at every point is what takes its time. qemu
// still judges every state once.
#ifndef TESTS_SUPPORT_RAW_DIGEST_CACHE_H
#define TESTS_SUPPORT_RAW_DIGEST_CACHE_H

#include <string>

// The bytes of every file the disk reads (descriptor, extents, parents' files, in the order
// the descriptors name them) as one key: equal keys, equal contents.
std::string DiskFilesKey(const std::string& disk);

// From now on in this process and the ones it forks, RawDigest remembers its results in
// folder (an existing folder); empty: it no longer does.
void RememberRawDigestsIn(const std::string& folder);
// The folder RawDigest remembers in, empty when none.
const std::string& RawDigestFolder();

#endif
