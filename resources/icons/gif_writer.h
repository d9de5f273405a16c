// A GIF89a writer for small palette images: one frame, a global table of 256 colours and,
// when asked, colour index 0 marked transparent.
#ifndef RESOURCES_ICONS_GIF_WRITER_H
#define RESOURCES_ICONS_GIF_WRITER_H

#include <array>
#include <cstdint>
#include <vector>

struct GifColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

using GifPalette = std::array<GifColour, 256>;

// Some readers (the toolkit's among them) take the logical screen's background colour as
// transparent, so an opaque image names this entry as background and must not use it.
constexpr int kOpaqueBackgroundIndex = 255;

// Encodes width x height palette indices (row by row) as a GIF89a file. With
// transparentIndex0 a graphic control extension marks index 0 as the transparent colour,
// which is also the background colour; otherwise the background is kOpaqueBackgroundIndex.
std::vector<std::uint8_t> EncodeGif(int width, int height, const std::vector<std::uint8_t>& indices,
                                    const GifPalette& palette, bool transparentIndex0);

#endif
