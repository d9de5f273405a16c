// Reading a 1 GiB disk (half random data, half holes) end to end through ImageRead in 1 MiB
// pieces, against qemu-img convert -O raw of the same file, for the sparse and the
// stream-optimized layout. Prints the time ratio library / qemu-img (at most 1.0 is the aim).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "disklib/image/disk_handle.h"

namespace {

const uint64_t DISK_BYTES = 1ull << 30;
const uint32_t PIECE = 1u << 20;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double FileMiB(const std::string& path)
{
    // An unopenable file reports 0. The size is taken by seeking to the end, so it is the apparent
    // length, holes included.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    fseeko(file, 0, SEEK_END);
    double size = (double)ftello(file) / (1 << 20);
    std::fclose(file);
    return size;
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Even MiBs random, odd MiBs left as holes.
bool WriteRaw(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<uint64_t> block(PIECE / 8);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // 512 pieces are written, at 0, 2, 4, ... 1,022 MiB.
    for (uint64_t at = 0; at < DISK_BYTES; at += 2ull * PIECE) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // Seeking past the previous piece skips the odd MiB and leaves it unwritten.
        if (fseeko(file, (off_t)at, SEEK_SET) != 0 || std::fwrite(block.data(), 1, PIECE, file) != PIECE)
            return false;
    }
    // The last write ends at 1,023 MiB; extending to 1 GiB makes the final MiB a hole as well.
    bool sized = ftruncate(fileno(file), (off_t)DISK_BYTES) == 0;
    return std::fclose(file) == 0 && sized;
}

bool ReadThroughLibrary(const std::string& path, uint64_t* checksum)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    // On a failed open, checksum is left untouched.
    if (ImageOpenByPath(&handle, path.c_str(), true) != DISK_OK)
        return false;
    std::vector<uint8_t> buffer(PIECE);
    uint64_t sum = 0;
    bool ok = true;
    for (uint64_t at = 0; at < DISK_BYTES && ok; at += PIECE) {
        ok = ImageRead(&handle, at, PIECE, buffer.data()) == DISK_OK;
        // Piece k adds its byte k (k stays below 1,024, well inside the buffer). The printed sum
        // lets runs and layouts be compared by eye.
        sum += buffer[at / PIECE % PIECE];
    }
    // The handle is closed whether or not a read failed.
    ImageClose(&handle);
    *checksum = sum;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scratch = argc > 1 ? argv[1] : "/tmp";
    std::string raw = scratch + "/bench.raw";
    if (!WriteRaw(raw)) {
        std::fprintf(stderr, "cannot write %s\n", raw.c_str());
        return 1;
    }
    int status = 0;
    for (const char* subformat : {"monolithicSparse", "streamOptimized"}) {
        std::string vmdk = scratch + "/" + subformat + ".vmdk";
        // Both layouts are made by qemu-img from the same raw file, so the library reads files it
        // did not write.
        if (!Run("qemu-img convert -f raw -O vmdk -o subformat=" + std::string(subformat) + " " +
                 raw + " " + vmdk)) {
            std::fprintf(stderr, "qemu-img could not write %s\n", vmdk.c_str());
            return 1;
        }
        // Warm the page cache for both readers alike.
        Run("cat " + vmdk + " > /dev/null");
        // The library's time includes opening and closing the image, not just the reads.
        auto start = std::chrono::steady_clock::now();
        uint64_t checksum = 0;
        bool ok = ReadThroughLibrary(vmdk, &checksum);
        double library = Seconds(start);
        start = std::chrono::steady_clock::now();
        // qemu-img's time includes writing the full 1 GiB out.raw.
        bool peer = Run("qemu-img convert -f vmdk -O raw " + vmdk + " " + scratch + "/out.raw");
        double qemu = Seconds(start);
        // A failed read marks the run as failed and skips to the next layout, leaving that
        // layout's files in place.
        if (!ok || !peer) {
            std::fprintf(stderr, "%s: read failed (library %d, qemu-img %d)\n", subformat, ok, peer);
            status = 1;
            continue;
        }
        std::printf("%-17s library %.3f s  qemu-img convert %.3f s  ratio %.2f  (checksum %llu)\n",
                    subformat, library, qemu, library / qemu, (unsigned long long)checksum);
        // Shows how much the layout stored for 512 MiB of data and 512 MiB of holes.
        std::printf("  vmdk file %.1f MiB\n", FileMiB(vmdk));
        std::remove((scratch + "/out.raw").c_str());
        std::remove(vmdk.c_str());
    }
    std::remove(raw.c_str());
    return status;
}
