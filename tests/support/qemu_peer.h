// qemu-img as an independent VMDK peer: raw files with a known pattern, conversion into
// every VMDK subformat, and comparison of an image with the raw content it must hold.
#ifndef TESTS_SUPPORT_QEMU_PEER_H
#define TESTS_SUPPORT_QEMU_PEER_H

#include <cstdint>
#include <string>
#include <vector>

// The pattern byte source: each 64 KiB chunk of the disk is, by its index modulo 4, random
// bytes, zeros, a constant byte, or zeros with one marked sector. Deterministic per seed.
void PatternFill(uint64_t byteOffset, uint32_t length, uint32_t seed, unsigned char* out);
// Writes a raw file of `sectors` sectors of the pattern (holes left sparse).
void WritePatternRaw(const std::string& path, uint64_t sectors, uint32_t seed);

// qemu-img convert -f raw -O vmdk -o subformat=<subformat>; aborts the test on failure.
void QemuConvertRawToVmdk(const std::string& raw, const std::string& vmdk,
                          const std::string& subformat);
// qemu-img compare of a VMDK image against a raw file; true when their contents are equal.
// *output gets qemu's message.
bool QemuCompareWithRaw(const std::string& vmdk, const std::string& raw,
                        std::string* output = nullptr);

// The first `bytes` bytes of a file (fewer when it is shorter); for embedded descriptors.
std::string ReadFileHead(const std::string& path, uint32_t bytes);
// The CID value of a disk's descriptor (embedded or in a file of its own), "" when none.
std::string DescriptorCid(const std::string& path);

// A minimal descriptor for a single-extent sparse disk, padded with zeros to `sectors`
// sectors (for embedding), or unpadded when sectors is 0.
std::string MinimalSparseDescriptor(uint32_t extentSectors, const std::string& fileName,
                                    const std::string& createType, uint32_t sectors);

#endif
