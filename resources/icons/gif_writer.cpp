#include "resources/icons/gif_writer.h"

namespace {

// Image data is written as LZW codes of a fixed 9 bits that each stand for one pixel: a
// clear code comes again before the decoder's table would grow past 9-bit codes, so no
// string table is needed and every decoder reads it.
constexpr int kMinCodeSize = 8;
constexpr unsigned kClearCode = 1u << kMinCodeSize;
constexpr unsigned kEndCode = kClearCode + 1;
constexpr int kCodeBits = kMinCodeSize + 1;
// After a clear the decoder's next code is 258 and grows by one per code after the first;
// it widens its codes at 512, so at most 253 pixels may follow one clear code.
constexpr int kPixelsPerClear = 250;

class BitPacker {
public:
    void Put(unsigned code)
    {
        accumulator_ |= code << bitCount_;
        bitCount_ += kCodeBits;
        while (bitCount_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
    }
    std::vector<std::uint8_t> Finish()
    {
        if (bitCount_ > 0)
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
        accumulator_ = 0;
        bitCount_ = 0;
        return bytes_;
    }

private:
    unsigned accumulator_ = 0;
    int bitCount_ = 0;
    std::vector<std::uint8_t> bytes_;
};

void PutU16(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::vector<std::uint8_t> PackImageCodes(const std::vector<std::uint8_t>& indices)
{
    BitPacker packer;
    int sinceClear = kPixelsPerClear;
    for (std::uint8_t index : indices) {
        if (sinceClear == kPixelsPerClear) {
            packer.Put(kClearCode);
            sinceClear = 0;
        }
        packer.Put(index);
        ++sinceClear;
    }
    packer.Put(kEndCode);
    return packer.Finish();
}

// Data sub-blocks hold at most 255 bytes each; a zero-length block ends them.
void PutSubBlocks(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data)
{
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = data.size() - at < 255 ? data.size() - at : 255;
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), data.begin() + at, data.begin() + at + length);
    }
    out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> EncodeGif(int width, int height, const std::vector<std::uint8_t>& indices,
                                    const GifPalette& palette, bool transparentIndex0)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    // Logical screen: a global table of 2^(7+1) colours with 8 bits per primary.
    PutU16(out, width);
    PutU16(out, height);
    out.push_back(0xF7);
    out.push_back(static_cast<std::uint8_t>(transparentIndex0 ? 0 : kOpaqueBackgroundIndex));
    out.push_back(0);  // no aspect ratio
    for (const GifColour& colour : palette) {
        out.push_back(colour.red);
        out.push_back(colour.green);
        out.push_back(colour.blue);
    }
    if (transparentIndex0) {
        // Graphic control extension: no disposal, no delay, transparent colour index 0.
        const std::uint8_t control[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00};
        out.insert(out.end(), std::begin(control), std::end(control));
    }
    out.push_back(0x2C);  // image descriptor: whole screen, no local table, not interlaced
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, width);
    PutU16(out, height);
    out.push_back(0);
    out.push_back(kMinCodeSize);
    PutSubBlocks(out, PackImageCodes(indices));
    out.push_back(0x3B);  // trailer
    return out;
}
