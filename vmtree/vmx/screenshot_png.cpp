#include "vmtree/vmx/screenshot_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

using namespace FX;

// libpng's full reader, not its simplified one: only the full one takes limits before it
// reads the chunks in front of the image data, where the simplified one allocated and
// cleared the 2 GiB that a text chunk of a 47-byte PNG claimed. The transformations are the
// ones the simplified reader applies for the same output, so the pixels are unchanged.

namespace {

// Deflate makes at most 1032 bytes of one (a 258-byte match coded in two bits).
const u64 DEFLATE_MAX_RATIO = 1032;

// The PNG bytes libpng reads, and how many it has read.
struct PNG_SOURCE {
    const u8* data;
    size_t size;
    size_t used;
};

// What the header says, in the terms the limits are checked in.
struct PNG_HEADER {
    png_uint_32 width;
    png_uint_32 height;
    u64 rawBytes;          // the rows before compression, without interlacing
    size_t outputRowBytes;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    PNG_SOURCE* source = static_cast<PNG_SOURCE*>(png_get_io_ptr(png));
    if (length > source->size - source->used)
        png_error(png, "read beyond end of data");
    std::memcpy(out, source->data + source->used, length);
    source->used += length;
}

// libpng's error handler must not return: back to the setjmp of the stage that called it.
[[noreturn]] void StopDecode(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The libpng pixel format whose bytes lie in memory as the toolkit's FXColor does.
png_uint_32 FxColorFormat()
{
    const FXColor probe = FXRGBA(1, 2, 3, 4);
    unsigned char bytes[4];
    std::memcpy(bytes, &probe, 4);
    return bytes[0] == 1 ? PNG_FORMAT_RGBA : PNG_FORMAT_ABGR;
}

void SetLimits(png_structp png)
{
    png_set_user_limits(png, SCREENSHOT_MAX_SIDE, SCREENSHOT_MAX_SIDE);
    png_set_chunk_malloc_max(png, SCREENSHOT_MAX_CHUNK_BYTES);
    png_set_chunk_cache_max(png, SCREENSHOT_MAX_CACHED_CHUNKS);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped with only its checksum read,
    // except the three that change the colours of an 8-bit output (as the simplified reader
    // keeps them; it also reads iCCP, whose profile the preview does not use).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte colourChunks[] = {'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                            's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, colourChunks,
                                sizeof(colourChunks) / 5);
    png_set_benign_errors(png, 1);
}

// The simplified reader's transformations for an 8-bit output with alpha in the order of
// FXColor: palettes and small depths expanded, grey made colour, 16-bit samples (taken as
// linear light) scaled to sRGB, an opaque alpha added where the image has none, and the
// colours brought from the file's gamma to sRGB.
void SetFxColorTransforms(png_structp png, png_infop info)
{
    const png_byte colorType = png_get_color_type(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const png_uint_32 format = FxColorFormat();
    const bool alphaFirst = (format & PNG_FORMAT_FLAG_AFIRST) != 0;
    png_set_expand(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, wide ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (wide)
        png_set_scale_16(png);
    if (!hasAlpha)
        png_set_add_alpha(png, 0xFF, alphaFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if ((format & PNG_FORMAT_FLAG_BGR) != 0)
        png_set_bgr(png);
    if (alphaFirst && hasAlpha)
        png_set_swap_alpha(png);
    png_set_interlace_handling(png);
}

// Reads up to the image data and prepares the transformations. False on any libpng error,
// among them a side beyond SCREENSHOT_MAX_SIDE.
bool ReadHeader(png_structp png, png_infop info, PNG_SOURCE* source, PNG_HEADER* header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    SetLimits(png);
    png_set_read_fn(png, source, ReadFromMemory);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->rawBytes = u64(header->height) * (u64(png_get_rowbytes(png, info)) + 1);
    SetFxColorTransforms(png, info);
    png_read_update_info(png, info);
    header->outputRowBytes = png_get_rowbytes(png, info);
    return true;
}

// Pixels cost memory only up to what a screen shows and the compressed bytes can hold.
bool FitsLimits(const PNG_HEADER& header, size_t pngBytes)
{
    const u64 count = u64(header.width) * header.height;
    return count > 0 && count <= SCREENSHOT_MAX_PIXELS &&
           header.outputRowBytes == u64(header.width) * sizeof(FXColor) &&
           header.rawBytes <= DEFLATE_MAX_RATIO * pngBytes;
}

bool ReadRows(png_structp png, png_bytep* rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// The pixels of a PNG whose header has been read, in a buffer from fxmalloc; null when
// they exceed the limits or do not decode.
FXColor* ReadPixels(png_structp png, const PNG_HEADER& header, size_t pngBytes)
{
    FXColor* pixels = nullptr;
    if (!FitsLimits(header, pngBytes) ||
        !FXMALLOC(&pixels, FXColor, size_t(header.width) * header.height))
        return nullptr;
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * header.width);
    if (!ReadRows(png, rows.data()))
        FXFREE(&pixels);
    return pixels;
}

}  // namespace

FXColor* DecodeScreenshotPixels(const std::vector<u8>& png, FXint* width, FXint* height)
{
    if (png.empty())
        return nullptr;
    png_structp reader =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, StopDecode, IgnoreWarning);
    if (reader == nullptr)
        return nullptr;
    png_infop info = png_create_info_struct(reader);
    PNG_SOURCE source = {png.data(), png.size(), 0};
    PNG_HEADER header = {};
    FXColor* pixels = nullptr;
    if (info != nullptr && ReadHeader(reader, info, &source, &header))
        pixels = ReadPixels(reader, header, png.size());
    png_destroy_read_struct(&reader, info != nullptr ? &info : nullptr, nullptr);
    if (pixels != nullptr) {
        *width = static_cast<FXint>(header.width);
        *height = static_cast<FXint>(header.height);
    }
    return pixels;
}
