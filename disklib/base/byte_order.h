// Explicit byte-order conversion: on-disk integers are never read by casting.
#ifndef DISKLIB_BASE_BYTE_ORDER_H
#define DISKLIB_BASE_BYTE_ORDER_H

#include "disklib/base/types.h"

u16 ByteSwap16(u16 value);
u32 ByteSwap32(u32 value);
u64 ByteSwap64(u64 value);

// Little-endian field value <-> host value (identity on a little-endian host).
u16 LeToHost16(u16 value);
u32 LeToHost32(u32 value);
u64 LeToHost64(u64 value);
u16 HostToLe16(u16 value);
u32 HostToLe32(u32 value);

// Assemble a value from bytes at any alignment, least significant byte first.
u32 LoadLe32(const void* bytes);
u64 LoadLe64(const void* bytes);

// Helpers for decoding a field at an offset inside a sector buffer.
u16 LoadLe16(const void* bytes);
u16 LoadBe16(const void* bytes);
u32 LoadBe32(const void* bytes);
u64 LoadBe64(const void* bytes);
void StoreLe16(void* bytes, u16 value);
void StoreLe32(void* bytes, u32 value);
void StoreLe64(void* bytes, u64 value);

#endif
