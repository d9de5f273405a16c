/*
 * Produces deterministic disk contents and drives qemu-img as an outside reference. PatternFill
 * computes any byte range of a seeded pattern, and WritePatternRaw streams it into a sparse raw
 * file one chunk at a time. The qemu helpers convert that file to VMDK or compare an image against
 * it through RunCommand. The descriptor helpers read a CID or build a descriptor text for
 * embedding.
 */
#include "tests/support/qemu_peer.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/bit_mix.h"
#include "tests/support/temp_dir.h"

namespace {

const uint64_t CHUNK = 65536;

uint32_t Mix(uint64_t value)
{
    return (uint32_t)Avalanche64(value);
}

// The kind cycles with chunk index plus seed: with seed 0, chunk 0 is random, chunk 1 zero, chunk
// 2 constant and chunk 3 marked, and seed 1 shifts every chunk one kind on.
unsigned char PatternByte(uint64_t position, uint32_t seed)
{
    uint64_t chunk = position / CHUNK;
    switch ((chunk + seed) % 4) {
    case 0:
        // Each aligned 4-byte word gets one mixed value, and position%4 picks its byte, so
        // positions 8 to 11 share word 2 and read its bytes 0 to 3.
        return (unsigned char)(Mix((position / 4) * 2654435761u + seed) >> (8 * (position % 4)));
    case 1:
        return 0;
    case 2:
        // Chunk 2 with seed 0 is filled with byte 15.
        return (unsigned char)(chunk * 7 + seed + 1);
    default:
        return (position % CHUNK) / 512 == 5 ? (unsigned char)(seed + 0x5A) : 0;
    }
}

} // namespace

void PatternFill(uint64_t byteOffset, uint32_t length, uint32_t seed, unsigned char* out)
{
    uint32_t i = 0;
    while (i < length) {
        uint64_t position = byteOffset + i;
        uint64_t chunk = position / CHUNK;
        // Each slice stops at the next 64 KiB boundary or at the end of the request: offset 65000
        // with length 2000 gives slices of 536 and 1464 bytes.
        uint32_t inChunk = (uint32_t)std::min<uint64_t>(CHUNK - position % CHUNK, length - i);
        switch ((chunk + seed) % 4) {
        case 1:
            std::memset(out + i, 0, inChunk);
            break;
        case 2:
            std::memset(out + i, (unsigned char)(chunk * 7 + seed + 1), inChunk);
            break;
        default:
            // Random words (computed once per 4 bytes) and the marked-sector chunks.
            for (uint32_t k = 0; k < inChunk; k++)
                out[i + k] = PatternByte(position + k, seed);
            break;
        }
        i += inChunk;
    }
}

void WritePatternRaw(const std::string& path, uint64_t sectors, uint32_t seed)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::vector<unsigned char> chunk(CHUNK);
    uint64_t total = sectors * 512;
    for (uint64_t at = 0; at < total; at += CHUNK) {
        uint32_t length = (uint32_t)(total - at < CHUNK ? total - at : CHUNK);
        PatternFill(at, length, seed, chunk.data());
        bool zero = true;
        for (uint32_t i = 0; i < length && zero; i++)
            zero = chunk[i] == 0;
        // The last piece is always written, even when zero, because seeking past the end does not
        // make the file longer.
        if (zero && at + length < total) {
            ASSERT_EQ(fseeko(file, (off_t)(at + length), SEEK_SET), 0);
            continue;
        }
        ASSERT_EQ(fseeko(file, (off_t)at, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(chunk.data(), 1, length, file), length);
    }
    ASSERT_EQ(std::fclose(file), 0);
}

void QemuConvertRawToVmdk(const std::string& raw, const std::string& vmdk,
                          const std::string& subformat)
{
    std::string output;
    int status = RunCommand("qemu-img convert -f raw -O vmdk -o subformat=" + subformat + " " +
                                ShellQuote(raw) + " " + ShellQuote(vmdk),
                            &output);
    ASSERT_EQ(status, 0) << output;
}

// Any nonzero status gives false, including a failure to open either file.
bool QemuCompareWithRaw(const std::string& vmdk, const std::string& raw, std::string* output)
{
    std::string text;
    int status = RunCommand("qemu-img compare -f vmdk -F raw " + ShellQuote(vmdk) + " " +
                                ShellQuote(raw),
                            &text);
    if (output != nullptr)
        *output = text;
    return status == 0;
}

std::string MinimalSparseDescriptor(uint32_t extentSectors, const std::string& fileName,
                                    const std::string& createType, uint32_t sectors)
{
    std::string text = "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                       "createType=\"" + createType + "\"\n\n# Extent description\nRW " +
                       std::to_string(extentSectors) + " SPARSE \"" + fileName +
                       "\"\n\n# The Disk Data Base \n#DDB\n\nddb.virtualHWVersion = \"4\"\n"
                       "ddb.geometry.cylinders = \"16\"\nddb.geometry.heads = \"16\"\n"
                       "ddb.geometry.sectors = \"63\"\nddb.adapterType = \"ide\"\n";
    // The padding makes the text exactly sectors*512 bytes.
    if (sectors != 0)
        text.resize((size_t)sectors * 512, '\0');
    return text;
}

std::string ReadFileHead(const std::string& path, uint32_t bytes)
{
    std::string text(bytes, '\0');
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string();
    text.resize(std::fread(&text[0], 1, bytes, file));
    std::fclose(file);
    return text;
}

std::string DescriptorCid(const std::string& path)
{
    std::string text = ReadFileHead(path, 65536);
    size_t at = text.find("\nCID=");
    // Takes the 8 characters after "CID=" at a line start; the parentCID line does not match,
    // because the search needs a newline right before "CID".
    return at == std::string::npos ? std::string() : text.substr(at + 5, 8);
}
