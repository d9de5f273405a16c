// File systems made with the real tools in plain image files, and the tools' own account
// of which blocks or clusters are in use, for comparing the library's allocation maps.
#ifndef TESTS_SUPPORT_FS_FIXTURE_H
#define TESTS_SUPPORT_FS_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

// A folder of sample files (several sizes, a file of zeros, nested folders) under root/name.
std::string MakeSampleTree(const std::string& root, const std::string& name);
// Writes size pseudo-random bytes (seeded) to path.
void WriteSampleFile(const std::string& path, size_t size, uint32_t seed);

// Each maker creates path (size in KiB) and fails the current test (returning false) with
// the tool's output when a tool fails. contentDir may be empty.
// type: "ext2", "ext3" or "ext4"; options go to mkfs as they are (e.g. "-O ^64bit").
// blocksCount 0 lets mkfs fill the file.
bool MakeExtImage(const std::string& path, const std::string& type, uint64_t sizeKiB,
                  uint32_t blockSize, const std::string& options, const std::string& contentDir,
                  uint64_t blocksCount = 0);
// bits: 12, 16 or 32; copies the content with mcopy.
bool MakeFatImage(const std::string& path, int bits, uint64_t sizeKiB, uint32_t sectorsPerCluster,
                  const std::string& contentDir);
bool MakeExfatImage(const std::string& path, uint64_t sizeKiB, const std::string& options);
// Copies the top-level files of contentDir with ntfscp.
bool MakeNtfsImage(const std::string& path, uint64_t sizeKiB, const std::string& options,
                   const std::string& contentDir);

// A zero-filled disk of sizeBytes partitioned by an sfdisk script.
bool MakePartitionedDisk(const std::string& path, uint64_t sizeBytes, const std::string& script);
// Writes the file at image into disk at byte offset, without truncating the disk.
bool WriteImageAt(const std::string& disk, uint64_t byteOffset, const std::string& image);
// Reads length bytes at offset of a file (fewer at its end); writes bytes at offset in
// place. For patching large images without reading them whole.
std::vector<unsigned char> ReadFileRange(const std::string& path, uint64_t offset, size_t length);
void PatchFileBytes(const std::string& path, uint64_t offset, const std::vector<unsigned char>& bytes);
// Copies a file (cp).
bool CopyFile(const std::string& from, const std::string& to);
// Runs a command that must succeed; fails the test with its output otherwise.
bool RunOk(const std::string& command, std::string* output = nullptr);

// Tools' accounts. Each returns false (and fails the test) when the tool's output does not
// parse.
// dumpe2fs: free[b] for every block b of the volume (blocks outside groups stay false).
bool ExtToolFreeBlocks(const std::string& image, std::vector<bool>* free, uint32_t* blockSize);
// fsck.fat -n -v: used and total data clusters.
bool FatToolClusterCounts(const std::string& image, uint32_t* used, uint32_t* total);
// mshowfat: the clusters of a file or folder on the image ("::/name").
bool FatToolFileClusters(const std::string& image, const std::string& name,
                         std::vector<uint32_t>* clusters);
// ntfscat '$Bitmap': the cluster bitmap as stored.
bool NtfsToolBitmap(const std::string& image, std::vector<unsigned char>* bitmap);
// dump.exfat: cluster count and free clusters.
bool ExfatToolCounts(const std::string& image, uint32_t* clusters, uint32_t* freeClusters);

#endif
