// Builds PNG files for tests chunk by chunk: any colour type and bit depth, Adam7 interlaced
// or not, with extra chunks before and after the image data, and chunk headers that claim
// more bytes than follow them.
#ifndef TESTS_SUPPORT_PNG_BUILDER_H
#define TESTS_SUPPORT_PNG_BUILDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

extern const unsigned char kPngSignature[8];

// Appends a chunk: length, type, data, checksum.
void AppendPngChunk(Bytes* png, const char* type, const Bytes& data);

// raw compressed as a zlib stream (the compression of IDAT, zTXt and iTXt).
Bytes ZlibStream(const Bytes& raw);

// An IHDR chunk's data.
Bytes PngHeaderData(uint32_t width, uint32_t height, unsigned char bitDepth,
                    unsigned char colorType, bool interlaced = false);

struct PngLayout {
    uint32_t width = 1;
    uint32_t height = 1;
    unsigned char bitDepth = 8;
    unsigned char colorType = 2;   // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    bool interlaced = false;
    // Chunks between IHDR (and a palette of 256 entries for colour type 3) and IDAT, and
    // between IDAT and IEND; type and data each.
    std::vector<std::pair<std::string, Bytes>> before;
    std::vector<std::pair<std::string, Bytes>> after;
    bool end = true;   // IEND written
};

// A PNG laid out as layout says, whose samples are a fixed pseudo-random pattern.
Bytes BuildPng(const PngLayout& layout);

// The signature and the IHDR of a width x height 8-bit RGB image, then a chunk header of
// type that claims claimedLength bytes, followed by only `follow` bytes.
Bytes PngWithClaimedChunk(uint32_t width, uint32_t height, const char* type,
                          uint32_t claimedLength, size_t follow);

#endif
