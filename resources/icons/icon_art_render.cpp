/*
 * Turns an IconArt's character rows into palette indices, row by row, and builds the palette as
 * each new colour first appears. PaletteBuilder sets index 0 aside for transparent art. For opaque
 * art it leaves kOpaqueBackgroundIndex unused, because that entry is named as the background. '~'
 * pixels are shaded per row between the two gradient colours, so each gradient row adds one
 * palette entry. The caller's palette is written only on success.
 */
#include "resources/icons/icon_art.h"

namespace {

bool SameColour(const GifColour& a, const GifColour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::uint8_t Blend(std::uint8_t from, std::uint8_t to, int step, int steps)
{
    // Linear step from `from` (step 0) to `to` (step steps-1). For example, 60 to 26 over 32 rows
    // at row 15 gives 60 + (-34*15)/31 = 60 - 16 = 44, and row 31 gives exactly 26. Using 1 as the
    // divisor when steps <= 1 avoids dividing by zero.
    return static_cast<std::uint8_t>(from + (to - from) * step / (steps > 1 ? steps - 1 : 1));
}

class PaletteBuilder {
public:
    explicit PaletteBuilder(bool transparent)
    {
        palette_.fill(GifColour{0, 0, 0});
        if (transparent) {
            // Index 0 is the transparent colour; readers that ignore transparency see grey.
            palette_[0] = GifColour{192, 192, 192};
            used_ = 1;
            firstOpaque_ = 1;
        } else {
            limit_ = kOpaqueBackgroundIndex;  // that entry stays unused
        }
    }
    // The index of colour, added when new; -1 when the table is full.
    int IndexOf(const GifColour& colour)
    {
        // The search starts at firstOpaque_, so an opaque colour equal to the grey never maps to
        // the transparent index 0. A repeated colour reuses its first index.
        for (int i = firstOpaque_; i < used_; ++i)
            if (SameColour(palette_[i], colour))
                return i;
        // With limit_ 255 for opaque art, indices 0 to 254 are handed out, which keeps the
        // background entry free.
        if (used_ == limit_)
            return -1;
        palette_[used_] = colour;
        return used_++;
    }
    const GifPalette& Palette() const { return palette_; }

private:
    GifPalette palette_{};
    int used_ = 0;
    int firstOpaque_ = 0;
    int limit_ = 256;
};

}  // namespace

bool RenderIconArt(const IconArt& art, std::vector<std::uint8_t>& indices, GifPalette& palette,
                   std::string& error)
{
    PaletteBuilder builder(art.transparent);
    if (static_cast<int>(art.rows.size()) != art.size) {
        error = std::string(art.name) + ": wrong number of rows";
        return false;
    }
    indices.clear();
    for (int y = 0; y < art.size; ++y) {
        const std::string& row = art.rows[y];
        if (static_cast<int>(row.size()) != art.size) {
            error = std::string(art.name) + ": row " + std::to_string(y) + " has the wrong length";
            return false;
        }
        for (char pixel : row) {
            if (pixel == '.' && art.transparent) {
                indices.push_back(0);
                continue;
            }
            GifColour colour{};
            bool known = false;
            if (pixel == '~') {
                colour = GifColour{Blend(art.gradientTop.red, art.gradientBottom.red, y, art.size),
                                   Blend(art.gradientTop.green, art.gradientBottom.green, y, art.size),
                                   Blend(art.gradientTop.blue, art.gradientBottom.blue, y, art.size)};
                known = true;
            }
            // Every legend entry is checked, so the last matching entry wins, even over the '~'
            // gradient. In opaque art, '.' is looked up here like any other character.
            for (const auto& entry : art.legend)
                if (entry.first == pixel) {
                    colour = entry.second;
                    known = true;
                }
            // An unknown character and a full table both give -1 and the same message. Indices
            // already pushed stay in `indices`, but the palette is left unchanged.
            const int index = known ? builder.IndexOf(colour) : -1;
            if (index < 0) {
                error = std::string(art.name) + ": no colour for '" + pixel + "' or too many colours";
                return false;
            }
            indices.push_back(static_cast<std::uint8_t>(index));
        }
    }
    palette = builder.Palette();
    return true;
}
