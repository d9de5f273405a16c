// The program's icons as pixel art: one character per pixel, a legend per icon.
#ifndef RESOURCES_ICONS_ICON_ART_H
#define RESOURCES_ICONS_ICON_ART_H

#include "resources/icons/gif_writer.h"

#include <string>
#include <vector>

struct IconArt {
    const char* name;  // the GIF's file stem and the name of its embedded array
    int size;          // square: size x size pixels
    bool transparent;  // '.' is the transparent colour (index 0)
    // Characters other than '.' and '~', each with its colour.
    std::vector<std::pair<char, GifColour>> legend;
    // '~' is a background that shades from gradientTop (first row) to gradientBottom.
    GifColour gradientTop;
    GifColour gradientBottom;
    std::vector<std::string> rows;
};

// The eight icons: the 16 x 16 mini icon, the 32 x 32 program icon, then the six tree
// icons in table order (root with children, inner node, leaf, and the overlays for an
// unreadable .vmx, a normal machine and a suspended machine).
std::vector<IconArt> ProgramIcons();

// Turns the art into palette indices; false with a message when a row has the wrong
// length, a character has no colour, or there are more than 256 colours.
bool RenderIconArt(const IconArt& art, std::vector<std::uint8_t>& indices, GifPalette& palette,
                   std::string& error);

#endif
