// The pictures: a tree of small monitors for the program, one monitor per tree node whose
// screen shows where the node sits in its tree, and round badges in the lower right corner
// for the machine's state, drawn over the node icon.
#include "resources/icons/icon_art.h"

namespace {

const GifColour kOutline{34, 38, 46};
const GifColour kBezel{208, 212, 220};
const GifColour kStand{118, 124, 134};
const GifColour kWhite{255, 255, 255};

const GifColour kRootScreen{36, 92, 186};
const GifColour kInnerScreen{16, 126, 140};
const GifColour kLeafScreen{40, 146, 60};
// The other nodes of the little tree on a screen: a light tint of the screen colour, so the
// node itself (white) stands out.
const GifColour kRootBranch{140, 178, 236};
const GifColour kInnerBranch{120, 200, 208};
const GifColour kLeafBranch{140, 210, 150};

using Pixels = std::vector<std::string>;

Pixels Blank(int size, char fill)
{
    return Pixels(size, std::string(size, fill));
}

// Copies piece onto canvas with its top left corner at (x, y); spaces in piece stay clear.
void Stamp(Pixels& canvas, int x, int y, const Pixels& piece)
{
    for (std::size_t row = 0; row < piece.size(); ++row)
        for (std::size_t column = 0; column < piece[row].size(); ++column)
            if (piece[row][column] != ' ')
                canvas[y + row][x + column] = piece[row][column];
}

// A 16 x 16 monitor whose 10 x 8 screen ('S') shows the node's place in its tree: the node
// itself white ('w'), its parent and children in a tint ('o').
IconArt NodeIcon(const char* name, const GifColour& screen, const GifColour& tint, const Pixels& glyph)
{
    Pixels rows = Blank(16, '.');
    Stamp(rows, 1, 0, {"kkkkkkkkkkkkkk",
                       "kggggggggggggk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kgSSSSSSSSSSgk",
                       "kggggggggggggk",
                       "kkkkkkkkkkkkkk"});
    Stamp(rows, 6, 12, {"kddk"});
    Stamp(rows, 3, 13, {"kkkkkkkkkk",
                        "kddddddddk",
                        "kkkkkkkkkk"});
    Stamp(rows, 3, 2, glyph);
    return IconArt{name, 16, true,
                   {{'k', kOutline}, {'g', kBezel}, {'d', kStand}, {'S', screen}, {'w', kWhite}, {'o', tint}},
                   {}, {}, rows};
}

// A round 8 x 8 badge in the lower right corner; the rest stays transparent so the node
// icon below shows through.
IconArt OverlayIcon(const char* name, const GifColour& fill, const GifColour& mark, const Pixels& badge)
{
    Pixels rows = Blank(16, '.');
    Stamp(rows, 8, 8, badge);
    return IconArt{name, 16, true, {{'k', kOutline}, {'f', fill}, {'m', mark}}, {}, {}, rows};
}

const std::vector<std::pair<char, GifColour>> kProgramLegend = {
    {'K', {18, 38, 84}},      {'k', kOutline},          {'g', kBezel},
    {'d', kStand},            {'w', kWhite},            {'r', {120, 188, 255}},
    {'t', {60, 200, 210}},    {'l', {96, 214, 110}},
};
const GifColour kProgramTop{60, 116, 200};
const GifColour kProgramBottom{26, 58, 128};

IconArt MiniIcon()
{
    Pixels rows = Blank(16, '~');
    Stamp(rows, 0, 0, {"KKKKKKKKKKKKKKKK"});
    Stamp(rows, 0, 15, {"KKKKKKKKKKKKKKKK"});
    for (int y = 1; y < 15; ++y) {
        rows[y][0] = 'K';
        rows[y][15] = 'K';
    }
    Stamp(rows, 5, 2, {"wwwwww",
                       "wrrrrw",
                       "wrrrrw",
                       "wwwwww",
                       "  ww  "});
    Stamp(rows, 3, 7, {"wwwwwwwwww",
                       "ww      ww"});
    Stamp(rows, 1, 9, {"wwwwww  wwwwww",
                       "wttttw  wllllw",
                       "wttttw  wllllw",
                       "wwwwww  wwwwww"});
    return IconArt{"vek_mini_icon", 16, false, kProgramLegend, kProgramTop, kProgramBottom, rows};
}

// A 12 x 10 monitor of the program icon with screen colour c.
Pixels ProgramMonitor(char c)
{
    const std::string screen = std::string("kg") + std::string(8, c) + "gk";
    return {"kkkkkkkkkkkk", "kggggggggggk", screen,         screen,        screen,
            screen,         "kggggggggggk", "kkkkkkkkkkkk", "    kddk    ", "  kkkkkkkk  "};
}

IconArt ProgramIcon()
{
    Pixels rows = Blank(32, '~');
    rows[0] = rows[31] = std::string(32, 'K');
    for (int y = 1; y < 31; ++y) {
        rows[y][0] = 'K';
        rows[y][31] = 'K';
    }
    Stamp(rows, 10, 3, ProgramMonitor('r'));
    Stamp(rows, 15, 13, {"ww", "ww", "ww"});
    Stamp(rows, 7, 16, {"wwwwwwwwwwwwwwwwww",
                        "wwwwwwwwwwwwwwwwww",
                        "ww              ww",
                        "ww              ww"});
    Stamp(rows, 2, 20, ProgramMonitor('t'));
    Stamp(rows, 18, 20, ProgramMonitor('l'));
    return IconArt{"vek_icon", 32, false, kProgramLegend, kProgramTop, kProgramBottom, rows};
}

}  // namespace

std::vector<IconArt> ProgramIcons()
{
    std::vector<IconArt> icons;
    icons.push_back(MiniIcon());
    icons.push_back(ProgramIcon());
    icons.push_back(NodeIcon("vek_tree_root", kRootScreen, kRootBranch,
                             {"   wwww   ",
                              "   wwww   ",
                              "    oo    ",
                              " oooooooo ",
                              " oo    oo ",
                              "oooo  oooo",
                              "oooo  oooo"}));
    icons.push_back(NodeIcon("vek_tree_inner", kInnerScreen, kInnerBranch,
                             {"   oooo   ",
                              "    oo    ",
                              "   wwww   ",
                              "   wwww   ",
                              "    oo    ",
                              " oooooooo ",
                              " oo    oo ",
                              " oo    oo "}));
    icons.push_back(NodeIcon("vek_tree_leaf", kLeafScreen, kLeafBranch,
                             {"   oooo   ",
                              "    oo    ",
                              "    oo    ",
                              "  wwwwww  ",
                              "  wwwwww  ",
                              "  wwwwww  "}));
    icons.push_back(OverlayIcon("vek_overlay_unreadable", {214, 40, 40}, kWhite,
                                {"..kkkk..",
                                 ".kffffk.",
                                 "kfmffmfk",
                                 "kffmmffk",
                                 "kffmmffk",
                                 "kfmffmfk",
                                 ".kffffk.",
                                 "..kkkk.."}));
    icons.push_back(OverlayIcon("vek_overlay_normal", {36, 156, 56}, kWhite,
                                {"..kkkk..",
                                 ".kffffk.",
                                 "kffffmfk",
                                 "kfffmffk",
                                 "kmfmfffk",
                                 "kfmffffk",
                                 ".kffffk.",
                                 "..kkkk.."}));
    icons.push_back(OverlayIcon("vek_overlay_suspended", {246, 184, 36}, kOutline,
                                {"..kkkk..",
                                 ".kffffk.",
                                 "kfmffmfk",
                                 "kfmffmfk",
                                 "kfmffmfk",
                                 "kfmffmfk",
                                 ".kffffk.",
                                 "..kkkk.."}));
    return icons;
}
