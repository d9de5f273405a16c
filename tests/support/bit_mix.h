// The 64-bit finaliser of MurmurHash3: every output bit depends on every input bit. Test data
// patterns and content digests are built on it.
#ifndef TESTS_SUPPORT_BIT_MIX_H
#define TESTS_SUPPORT_BIT_MIX_H

#include <cstdint>

inline uint64_t Avalanche64(uint64_t value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    value ^= value >> 33;
    return value;
}

#endif
