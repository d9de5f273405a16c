#include "vmtree/support/utf8_buffer.h"

#include <cstring>
#include <new>

#include "disklib/base/memory.h"
#include "vmtree/support/wide_text.h"

CUtf8Buffer::CUtf8Buffer(const std::wstring& text) : data_(NULL), length_(0)
{
    std::string utf8 = WideToUtf8(text);
    // MemAlloc takes a u32 size that must hold the text and its NUL.
    if (utf8.size() >= 0xFFFFFFFFu)
        throw std::bad_alloc();
    char* block = static_cast<char*>(MemAlloc(u32(utf8.size() + 1)));
    if (block == NULL)
        throw std::bad_alloc();
    owner_.reset(block, MemFree);
    std::memcpy(block, utf8.c_str(), utf8.size() + 1);
    data_ = block;
    length_ = u32(utf8.size());
}
