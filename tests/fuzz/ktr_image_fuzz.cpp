// KTR descriptors and image detection from arbitrary bytes. Parsing never crashes or reads
// outside the text; a descriptor that parses, written again in its plain form, parses to the
// same values, and the text cut at its first NUL parses alike. A descriptor beside an image
// file opens exactly when it parses to a usable geometry that the file holds, and the disk then
// reads the file's bytes from the data offset on; detection by path opens a ".vmdk" as VMDK
// when it can and otherwise agrees with the KTR open.
//
// Input: a flags byte (bits 0-2 the image's name, bit 3 writable, bits 4-5 the parent mode of
// a VMDK), a u16 length, that many bytes of descriptor, then the image file's bytes. The whole
// input is also parsed as a descriptor and taken as an image path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/image/disk_handle.h"
#include "disklib/image/ktr_image.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

struct Parsed {
    int result;
    u32 offset;
    DISK_GEOMETRY geometry;
};

Parsed Parse(const char* data, size_t size)
{
    // A copy of exactly the text's size, so any read past it is caught.
    std::vector<char> text(data, data + size);
    TEXT_VIEW view = {text.data(), (u32)size};
    Parsed parsed = {0, 0, {0, 0, 0, 0}};
    parsed.result = KtrDescriptorParse(&view, &parsed.offset, &parsed.geometry);
    Require(parsed.result == DISK_OK || parsed.result == DISK_ERR_FORMAT);
    return parsed;
}

bool SameValues(const Parsed& a, const Parsed& b)
{
    return a.offset == b.offset && a.geometry.totalSectors == b.geometry.totalSectors &&
           a.geometry.heads == b.geometry.heads &&
           a.geometry.sectorsPerTrack == b.geometry.sectorsPerTrack &&
           a.geometry.bytesPerSector == b.geometry.bytesPerSector;
}

void CheckText(const uint8_t* data, size_t size)
{
    Parsed parsed = Parse((const char*)data, size);
    const void* nul = memchr(data, 0, size);
    if (nul != NULL) {
        Parsed cut = Parse((const char*)data, (const uint8_t*)nul - data);
        Require(cut.result == parsed.result && (parsed.result != DISK_OK || SameValues(cut, parsed)));
    }
    if (parsed.result != DISK_OK)
        return;
    char plain[96];
    int length = snprintf(plain, sizeof(plain), "KTR %u %u %u %u %u", parsed.offset,
                          parsed.geometry.totalSectors, parsed.geometry.heads,
                          parsed.geometry.sectorsPerTrack, parsed.geometry.bytesPerSector);
    Parsed again = Parse(plain, (size_t)length);
    Require(again.result == DISK_OK && SameValues(again, parsed));
}

// The input as an image path: the descriptor path fits the buffer or nothing is claimed.
void CheckDescriptorPath(const uint8_t* data, size_t size)
{
    std::string path((const char*)data, size);
    path.resize(strlen(path.c_str()));
    u32 capacity = size > 0 ? data[0] % 64 + 1 : 1;
    std::vector<char> storage(capacity);
    TEXT_BUFFER out;
    TextBufferInit(&out, storage.data(), 0, capacity);
    if (KtrDescriptorPath(path.c_str(), &out)) {
        Require(out.length + 1 <= capacity && out.data[out.length] == 0);
        Require(out.length >= 4 && memcmp(out.data + out.length - 4, ".ktr", 4) == 0);
    }
}

// The open KTR disk reads the image's bytes from the data offset on, knows which of them are
// zero, refuses ranges past its end, and a write reads back.
void ExerciseKtr(DISK_HANDLE* handle, const std::vector<uint8_t>& image, const Parsed& parsed,
                 bool readOnly)
{
    DISK_GEOMETRY geometry;
    ImageGetGeometry(handle, &geometry);
    Require(SameValues(Parsed{DISK_OK, parsed.offset, geometry}, parsed));
    uint64_t bytes = (uint64_t)geometry.totalSectors * 512;
    Require(parsed.offset + bytes <= image.size());
    std::vector<uint8_t> buffer(65536);
    bool zero = true;
    for (uint64_t at = 0; at < bytes; at += buffer.size()) {
        uint32_t length = (uint32_t)(bytes - at < buffer.size() ? bytes - at : buffer.size());
        Require(ImageRead(handle, at, length, buffer.data()) == DISK_OK);
        const uint8_t* expected = image.data() + parsed.offset + at;
        Require(memcmp(buffer.data(), expected, length) == 0);
        for (uint32_t i = 0; i < length && zero; i++)
            zero = expected[i] == 0;
    }
    u8 unused = 2;
    Require(ImageIsRangeUnused(handle, NULL, 0, geometry.totalSectors, &unused, NULL, NULL) ==
            DISK_OK);
    Require(unused == (zero ? 1 : 0));
    Require(ImageRead(handle, bytes, 512, buffer.data()) != DISK_OK);
    Require(ImageRead(handle, bytes - 512, 1024, buffer.data()) != DISK_OK);
    if (!readOnly) {
        std::vector<uint8_t> sector(512, 0xA5);
        Require(ImageWrite(handle, bytes - 512, 512, sector.data()) == DISK_OK);
        Require(ImageRead(handle, bytes - 512, 512, buffer.data()) == DISK_OK);
        Require(memcmp(buffer.data(), sector.data(), 512) == 0);
        Require(ImageWrite(handle, bytes, 512, sector.data()) != DISK_OK);
    }
}

// The first and the last sector of a disk of any kind (the VMDK reader has a target of its own).
void ExerciseAny(DISK_HANDLE* handle)
{
    DISK_GEOMETRY geometry;
    ImageGetGeometry(handle, &geometry);
    uint8_t sector[512];
    if (geometry.totalSectors != 0) {
        ImageRead(handle, 0, 512, sector);
        ImageRead(handle, (uint64_t)(geometry.totalSectors - 1) * 512, 512, sector);
    }
}

// The image's names: the descriptor is the name with its extension replaced by ".ktr".
const char* const kNames[8] = {"disk.img", "disk.vmdk", "disk.VmDk", "disk",
                               "disk.ktr", "disk.x.vmdk", ".vmdk",   "disk.ktr.img"};
const char* const kDescriptors[8] = {"disk.ktr", "disk.ktr", "disk.ktr", "disk.ktr",
                                     "disk.ktr", "disk.x.ktr", ".ktr",   "disk.ktr.ktr"};

bool HasVmdkExtension(const std::string& name)
{
    if (name.size() < 5)
        return false;
    std::string tail = name.substr(name.size() - 5);
    for (char& c : tail)
        c = (char)tolower((unsigned char)c);
    return tail == ".vmdk";
}

void CheckDetection(const uint8_t* data, size_t size, const std::string& folder)
{
    if (size < 3)
        return;
    uint32_t flags = data[0];
    size_t textLength = data[1] | data[2] << 8;
    data += 3;
    size -= 3;
    textLength = textLength < size ? textLength : size;
    uint32_t which = flags & 7;
    bool readOnly = (flags & 8) == 0;
    int parentMode = (int)(flags >> 4 & 3) % 3;
    std::string image = folder + "/" + kNames[which];
    std::string descriptor = folder + "/" + kDescriptors[which];
    bool same = image == descriptor;
    std::vector<uint8_t> imageBytes;
    std::vector<uint8_t> descriptorBytes(data, data + textLength);
    if (same) {
        imageBytes.assign(data, data + size);
        descriptorBytes = imageBytes;
    } else {
        imageBytes.assign(data + textLength, data + size);
    }
    Require(FuzzWriteFile(image, imageBytes.data(), imageBytes.size()));
    if (!same)
        Require(FuzzWriteFile(descriptor, descriptorBytes.data(), descriptorBytes.size()));

    // What the KTR open must answer, from the descriptor and the image file alone.
    Parsed parsed = {DISK_ERR_FORMAT, 0, {0, 0, 0, 0}};
    if (descriptorBytes.size() <= KTR_DESCRIPTOR_MAX_BYTES)
        parsed = Parse((const char*)descriptorBytes.data(), descriptorBytes.size());
    const DISK_GEOMETRY& g = parsed.geometry;
    bool usable = parsed.result == DISK_OK && g.totalSectors != 0 && g.heads != 0 &&
                  g.sectorsPerTrack != 0 && g.bytesPerSector == 512 &&
                  parsed.offset + (uint64_t)g.totalSectors * 512 <= imageBytes.size();

    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    int ktr = ImageOpenKtr(&handle, image.c_str(), readOnly);
    Require((ktr == DISK_OK) == usable);
    if (ktr == DISK_OK) {
        Require(handle.type == DISK_TYPE_KTR);
        ExerciseKtr(&handle, imageBytes, parsed, readOnly);
        ImageClose(&handle);
        // A write changed the image: it is written again for the detection below.
        if (!readOnly)
            Require(FuzzWriteFile(image, imageBytes.data(), imageBytes.size()));
    } else {
        Require(handle.impl == NULL);
    }

    int detected = ImageOpenByPathEx(&handle, image.c_str(), readOnly, parentMode);
    Require(detected == DISK_OK || detected == DISK_ERR_OPEN || detected == DISK_ERR_ARGUMENT);
    if (detected == DISK_OK) {
        Require(handle.type == DISK_TYPE_VMDK || handle.type == DISK_TYPE_KTR);
        Require(handle.type == DISK_TYPE_KTR || HasVmdkExtension(kNames[which]));
        if (handle.type == DISK_TYPE_KTR)
            ExerciseKtr(&handle, imageBytes, parsed, true);
        else
            ExerciseAny(&handle);
        ImageClose(&handle);
    } else {
        Require(handle.impl == NULL);
    }
    // Without a ".vmdk" name, detection is the KTR open.
    if (!HasVmdkExtension(kNames[which]))
        Require((detected == DISK_OK) == (ktr == DISK_OK));
    remove(image.c_str());
    remove(descriptor.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFolder folder("ktr_image_fuzz");
    Require(!folder.path.empty());
    if (size > (1u << 20))
        return 0;
    CheckText(data, size);
    CheckDescriptorPath(data, size);
    CheckDetection(data, size, folder.path);
    return 0;
}
