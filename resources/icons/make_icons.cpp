// Build step: writes the program's icons as GIF files into the folder given as argument.
#include "resources/icons/gif_writer.h"
#include "resources/icons/icon_art.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage. Code 1 means a render or write failure, which stops at the
    // first icon that fails and leaves the files already written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const IconArt& art : ProgramIcons()) {
        std::vector<std::uint8_t> indices;
        GifPalette palette;
        std::string error;
        if (!RenderIconArt(art, indices, palette, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> gif = EncodeGif(art.size, art.size, indices, palette, art.transparent);
        const std::string path = std::string(argv[1]) + "/" + art.name + ".gif";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // The fwrite is attempted only when fopen succeeded. A short write counts as failure.
        const bool written = file && std::fwrite(gif.data(), 1, gif.size(), file) == gif.size();
        // The file is closed even after a short write, and a failing fclose, which can report
        // unflushed data, also fails the step.
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
