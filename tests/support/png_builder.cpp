// Links zlib through the disk library, which every test that uses this builder links.
#include "tests/support/png_builder.h"

#include <zlib.h>

#include <cstring>

#include "tests/support/big_endian_store.h"
#include "tests/support/bit_mix.h"

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

namespace {

unsigned Channels(unsigned char colorType)
{
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// A sample of the fixed pattern: a function of the pixel and channel alone, so that the same
// image interlaced or not holds the same pixels.
unsigned Sample(uint32_t x, uint32_t y, unsigned channel, unsigned char bitDepth)
{
    const uint64_t value = Avalanche64((uint64_t(y) << 36) | (uint64_t(x) << 4) | channel);
    return unsigned(value & ((1u << bitDepth) - 1));
}

// The rows of the pixels from (x0, y0) on at steps of dx and dy, each row a filter byte of 0
// and then the samples packed from the most significant bit.
void AppendRows(Bytes* raw, const PngLayout& layout, uint32_t x0, uint32_t y0, uint32_t dx,
                uint32_t dy)
{
    if (x0 >= layout.width)
        return;   // an empty Adam7 pass has no rows at all
    const unsigned channels = Channels(layout.colorType);
    for (uint32_t y = y0; y < layout.height; y += dy) {
        raw->push_back(0);
        unsigned bits = 0, pending = 0;
        for (uint32_t x = x0; x < layout.width; x += dx) {
            for (unsigned c = 0; c < channels; ++c) {
                pending = (pending << layout.bitDepth) | Sample(x, y, c, layout.bitDepth);
                for (bits += layout.bitDepth; bits >= 8; bits -= 8)
                    raw->push_back(static_cast<unsigned char>(pending >> (bits - 8)));
            }
        }
        if (bits > 0)
            raw->push_back(static_cast<unsigned char>(pending << (8 - bits)));
    }
}

// Adam7: the 7 passes' starting column and row and their steps.
const uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

Bytes RawImage(const PngLayout& layout)
{
    Bytes raw;
    if (!layout.interlaced) {
        AppendRows(&raw, layout, 0, 0, 1, 1);
        return raw;
    }
    for (const uint32_t* pass : kAdam7)
        AppendRows(&raw, layout, pass[0], pass[1], pass[2], pass[3]);
    return raw;
}

Bytes Palette()
{
    Bytes palette(256 * 3);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<unsigned char>(Avalanche64(i + 1000));
    return palette;
}

}  // namespace

Bytes ZlibStream(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    return packed;
}

void AppendPngChunk(Bytes* png, const char* type, const Bytes& data)
{
    Bytes chunk(8);
    PutBe32(chunk, 0, static_cast<uint32_t>(data.size()));
    std::memcpy(&chunk[4], type, 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    uLong crc = crc32(0, &chunk[4], static_cast<uInt>(chunk.size() - 4));
    chunk.resize(chunk.size() + 4);
    PutBe32(chunk, chunk.size() - 4, static_cast<uint32_t>(crc));
    png->insert(png->end(), chunk.begin(), chunk.end());
}

Bytes PngHeaderData(uint32_t width, uint32_t height, unsigned char bitDepth,
                    unsigned char colorType, bool interlaced)
{
    Bytes header(13, 0);
    PutBe32(header, 0, width);
    PutBe32(header, 4, height);
    header[8] = bitDepth;
    header[9] = colorType;
    header[12] = interlaced ? 1 : 0;
    return header;
}

Bytes BuildPng(const PngLayout& layout)
{
    Bytes png(kPngSignature, kPngSignature + 8);
    AppendPngChunk(&png, "IHDR", PngHeaderData(layout.width, layout.height, layout.bitDepth,
                                               layout.colorType, layout.interlaced));
    if (layout.colorType == 3)
        AppendPngChunk(&png, "PLTE", Palette());
    for (const auto& chunk : layout.before)
        AppendPngChunk(&png, chunk.first.c_str(), chunk.second);
    AppendPngChunk(&png, "IDAT", ZlibStream(RawImage(layout)));
    for (const auto& chunk : layout.after)
        AppendPngChunk(&png, chunk.first.c_str(), chunk.second);
    if (layout.end)
        AppendPngChunk(&png, "IEND", Bytes());
    return png;
}

Bytes PngWithClaimedChunk(uint32_t width, uint32_t height, const char* type,
                          uint32_t claimedLength, size_t follow)
{
    Bytes png(kPngSignature, kPngSignature + 8);
    AppendPngChunk(&png, "IHDR", PngHeaderData(width, height, 8, 2));
    Bytes header(8);
    PutBe32(header, 0, claimedLength);
    std::memcpy(&header[4], type, 4);
    png.insert(png.end(), header.begin(), header.end());
    for (size_t i = 0; i < follow; ++i)
        png.push_back(static_cast<unsigned char>('a' + i % 26));
    return png;
}
