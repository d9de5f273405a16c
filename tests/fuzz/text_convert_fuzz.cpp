// Conversions between any two encodings on arbitrary bytes: no crash or overrun, the
// measured length matches the written one, a failure leaves the buffer as it was, and
// whatever a conversion writes is valid text in the target (copies and UTF-16
// byte-order swaps do not validate, so they are left out of that check).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/base/text_encoding.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool AllCharactersValid(const char* text, u32 length, TEXT_ENCODING encoding)
{
    u32 position = 0;
    while (position < length) {
        u32 charLength = 0;
        if (!TextValidateChar(text + position, length - position, &charLength, encoding))
            return false;
        position += charLength;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    TEXT_ENCODING from = data[0] % 8;  // 7: a bad id
    TEXT_ENCODING to = data[1] % 8;
    u32 capacity = data[2];
    std::vector<char> input(data + 3, data + size);  // exact size: overruns are caught
    TEXT_VIEW text = {input.data(), (u32)input.size()};
    std::vector<char> storage(capacity + 1, 'x');
    TEXT_BUFFER buffer = {storage.data(), 1, capacity + 1};

    i32 measured = TextConvert(&text, from, NULL, to);
    i32 written = TextConvert(&text, from, &buffer, to);
    if (written < 0) {
        Require(buffer.length == 1);
        Require(measured < 0 || (u32)measured > capacity);
        return 0;
    }
    Require(written == measured);
    Require(buffer.length == 1 + (u32)written);
    bool copiedOrSwapped = from == to || (TextUnitSize(from) == 2 && TextUnitSize(to) == 2);
    if (!copiedOrSwapped)
        Require(AllCharactersValid(storage.data() + 1, (u32)written, to));

    TEXT_VIEW copy = {NULL, 0};
    if (TextConvertToNewString(&copy, to, &text, from)) {
        Require(copy.length == (u32)written);
        Require(memcmp(copy.data, storage.data() + 1, copy.length) == 0);
        Require(TextIsTerminator(copy.data + copy.length, to));
        MemFree((void*)copy.data);
    }
    return 0;
}
