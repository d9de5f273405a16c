// The font file ".vekfont" in the home folder: the toolkit's stream form of one string, the
// description of the chosen font (a signed 32-bit length n in the machine's byte order,
// then n bytes of UTF-8 without a terminating zero).
//
//   start of a run:  FXString description;
//                    if (ReadFontFile(FontFilePath(FXSystem::getHomeDirectory()), description))
//                        app.setNormalFont(new FXFont(&app, description));
//   font change:     WriteFontFile(FontFilePath(FXSystem::getHomeDirectory()), font->getFont());
//
// The file is never read through the toolkit's stream: a damaged length field makes that
// read run wild.
#ifndef SHELL_FONT_FILE_H
#define SHELL_FONT_FILE_H

#include <fx.h>

#include <string>

// The longest description the file may hold; font descriptions are far shorter, and a
// length beyond it means the file is damaged.
constexpr int kFontFileMaxText = 4096;

// home + "/.vekfont"; empty when home is empty (then the font is neither read nor written).
FXString FontFilePath(const FXString& homeDirectory);

// The file's bytes for description; empty when the description is empty or too long.
std::string EncodeFontFile(const FXString& description);
// The description held by the bytes of a font file: true only when the length field n
// satisfies 0 < n <= kFontFileMaxText and n is exactly the number of bytes after it.
bool DecodeFontFile(const std::string& bytes, FXString& description);

// Reads the font file at path; false (description unchanged) when the path is empty, the
// file cannot be read or its content is not valid. The caller then keeps the default font.
bool ReadFontFile(const FXString& path, FXString& description);
// Writes the font file through a temporary renamed over the old file, so a failed write
// leaves the old font; false when the path is empty, the description cannot be stored or
// the file cannot be written.
bool WriteFontFile(const FXString& path, const FXString& description);

#endif
