/*
 * Lays out .vmss bytes little-endian. BuildVmss writes the header and a table entry per group,
 * then appends the group data in the same order, recording each start in layout->offsets. The
 * group-data helpers build payloads from tags, where each tag is a byte, a one-byte name length
 * and the name. MakePng builds an image to place in a screenshot group.
 */
#include "tests/support/vmss_builder.h"

#include <algorithm>
#include <cstring>

#include "disklib/base/byte_order.h"

namespace {

void Append(Bytes* out, const void* data, size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + length);
}

void AppendLe32(Bytes* out, uint32_t value)
{
    unsigned char raw[4];
    StoreLe32(raw, value);
    Append(out, raw, 4);
}

void AppendLe64(Bytes* out, uint64_t value)
{
    unsigned char raw[8];
    StoreLe64(raw, value);
    Append(out, raw, 8);
}

// A tag: tag byte, name length, name.
void AppendTag(Bytes* out, unsigned char tag, const std::string& name)
{
    out->push_back(tag);
    out->push_back(static_cast<unsigned char>(name.size()));
    Append(out, name.data(), name.size());
}

}  // namespace

// Offsets count from the file start. After the 12-byte header, each table entry is 80 bytes: a
// 64-byte name, an 8-byte offset and an 8-byte size. With groups of 10 and 20 bytes, data starts
// at 12 + 160 = 172, so the groups begin at 172 and 182.
Bytes BuildVmss(VmssLayout* layout)
{
    Bytes file;
    AppendLe32(&file, layout->magic);
    AppendLe32(&file, layout->version);
    AppendLe32(&file, static_cast<uint32_t>(layout->groups.size()));
    uint64_t offset = 12 + 80 * layout->groups.size();
    // Cleared so that a second build of the same layout does not append a second set of offsets.
    layout->offsets.clear();
    for (const VmssGroup& group : layout->groups) {
        char name[64] = {};
        // Copying at most 63 bytes into the zeroed buffer leaves at least one terminating zero in
        // the field.
        std::strncpy(name, group.name.c_str(), 63);
        Append(&file, name, 64);
        AppendLe64(&file, offset);
        AppendLe64(&file, group.data.size());
        layout->offsets.push_back(offset);
        offset += group.data.size();
    }
    for (const VmssGroup& group : layout->groups)
        file.insert(file.end(), group.data.begin(), group.data.end());
    return file;
}

Bytes SnapshotGroupData(const std::string& config, uint64_t areaLength, uint32_t extra)
{
    Bytes data;
    AppendTag(&data, 0x3F, "cfgFile");
    // After the tag come an 8-byte value, the 8-byte area length and two zero bytes, then the area
    // itself.
    AppendLe64(&data, 0x1122334455667788ull);
    AppendLe64(&data, areaLength);
    data.push_back(0);
    data.push_back(0);
    Bytes area(static_cast<size_t>(areaLength), 0);
    // A config longer than the area is cut; a shorter one is padded with the area's zeros.
    std::copy_n(config.begin(), std::min<size_t>(config.size(), area.size()), area.begin());
    data.insert(data.end(), area.begin(), area.end());
    data.insert(data.end(), extra, 0xEE);
    return data;
}

// The imageLength field is written as given, even when it differs from png.size(). The tags and
// fields add up to 31 + 4 + 11 + 16 + 2 = 64 bytes, so the image starts at offset 64.
Bytes ScreenshotGroupData(const Bytes& png, uint32_t screenshots, uint64_t imageLength)
{
    Bytes data;
    AppendTag(&data, 4, "checkpoint.mks.numScreenshots");
    AppendLe32(&data, screenshots);
    AppendTag(&data, 0x3F, "imageData");
    AppendLe64(&data, 0);
    AppendLe64(&data, imageLength);
    data.push_back(0);
    data.push_back(0);
    data.insert(data.end(), png.begin(), png.end());
    return data;
}

VmssGroup DecoyGroup(const std::string& name, uint32_t size)
{
    VmssGroup group{name, Bytes(size)};
    for (uint32_t i = 0; i < size; ++i)
        group.data[i] = static_cast<unsigned char>(i * 7 + 3);
    return group;
}

Bytes MakePng(uint32_t width, uint32_t height, uint32_t claimedWidth, uint32_t claimedHeight)
{
    Bytes png(kPngSignature, kPngSignature + 8);
    AppendPngChunk(&png, "IHDR", PngHeaderData(claimedWidth ? claimedWidth : width,
                                               claimedHeight ? claimedHeight : height, 8, 2));

    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row is a filter byte followed by width RGB triples, using the actual width rather
        // than any claimed one.
        rows.push_back(0);   // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            // Red rises across each row and green rises down the rows. The zero guards avoid
            // dividing by zero when a dimension is 0.
            rows.push_back(static_cast<unsigned char>(x * 255 / (width ? width : 1)));
            rows.push_back(static_cast<unsigned char>(y * 255 / (height ? height : 1)));
            rows.push_back(0x80);
        }
    }
    AppendPngChunk(&png, "IDAT", ZlibStream(rows));
    AppendPngChunk(&png, "IEND", Bytes());
    return png;
}
