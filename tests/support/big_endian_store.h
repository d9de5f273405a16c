// Big-endian stores into byte vectors, for tests that build or damage on-disk structures.
#ifndef TESTS_SUPPORT_BIG_ENDIAN_STORE_H
#define TESTS_SUPPORT_BIG_ENDIAN_STORE_H

#include <cstdint>
#include <vector>

// The high byte goes first, so 0x1234 at offset 4 puts 0x12 in bytes[4] and 0x34 in bytes[5].
// operator[] checks nothing, so the vector must already hold offset + 2 bytes.
inline void PutBe16(std::vector<unsigned char>& bytes, uint64_t offset, uint16_t value)
{
    bytes[offset] = (unsigned char)(value >> 8);
    bytes[offset + 1] = (unsigned char)value;
}

inline void PutBe32(std::vector<unsigned char>& bytes, uint64_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = (unsigned char)(value >> (24 - 8 * i));
}

// The high half is written first, so all eight bytes end up most significant first.
inline void PutBe64(std::vector<unsigned char>& bytes, uint64_t offset, uint64_t value)
{
    PutBe32(bytes, offset, (uint32_t)(value >> 32));
    PutBe32(bytes, offset + 4, (uint32_t)value);
}

#endif
