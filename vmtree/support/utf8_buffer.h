// A UTF-8, NUL-terminated copy of a wide string for handing a path to the disk library.
// Copies share one block, freed by the last of them.
#ifndef VMTREE_SUPPORT_UTF8_BUFFER_H
#define VMTREE_SUPPORT_UTF8_BUFFER_H

#include <memory>
#include <string>

#include "disklib/base/types.h"

class CUtf8Buffer {
public:
    // Converts with WideToUtf8 into a MemAlloc block; throws std::bad_alloc when that fails.
    explicit CUtf8Buffer(const std::wstring& text);

    const char* Data() const { return data_; }
    // Bytes without the terminating NUL.
    u32 Length() const { return length_; }

private:
    char* data_;
    u32 length_;
    std::shared_ptr<char> owner_;
};

#endif
