#include "shell/font_file.h"

#include "disklib/base/file.h"
#include "vmtree/model/file_replacing_write.h"
#include "vmtree/support/wide_text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kLengthFieldSize = sizeof(std::int32_t);

}  // namespace

FXString FontFilePath(const FXString& homeDirectory)
{
    if (homeDirectory.empty())
        return FXString();
    return homeDirectory + "/.vekfont";
}

std::string EncodeFontFile(const FXString& description)
{
    const std::int32_t length = description.length();
    if (length <= 0 || length > kFontFileMaxText)
        return std::string();
    std::string bytes(kLengthFieldSize, '\0');
    std::memcpy(&bytes[0], &length, kLengthFieldSize);  // the toolkit's stream does not swap
    bytes.append(description.text(), length);
    return bytes;
}

bool DecodeFontFile(const std::string& bytes, FXString& description)
{
    if (bytes.size() < kLengthFieldSize)
        return false;
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data(), kLengthFieldSize);
    if (length <= 0 || length > kFontFileMaxText || bytes.size() - kLengthFieldSize != std::size_t(length))
        return false;
    description = FXString(bytes.data() + kLengthFieldSize, length);
    return true;
}

bool ReadFontFile(const FXString& path, FXString& description)
{
    // Only a regular file: opening a pipe or device named so would block or read endlessly.
    if (path.empty() || !FileIsRegular(path.text()))
        return false;
    FILE* file = nullptr;
    if (!FileOpen(path.text(), true, &file))
        return false;
    // Only a file of a valid size is read at all: the length field must match it exactly.
    u64 size = 0;
    std::string bytes;
    bool read = FileGetSize(file, &size) && size > kLengthFieldSize &&
                size <= kLengthFieldSize + kFontFileMaxText;
    if (read) {
        bytes.resize(size);
        read = FileReadAt(file, 0, static_cast<u32>(size), &bytes[0]);
    }
    FileClose(file);
    return read && DecodeFontFile(bytes, description);
}

bool WriteFontFile(const FXString& path, const FXString& description)
{
    const std::string bytes = EncodeFontFile(description);
    if (path.empty() || bytes.empty())
        return false;
    return WriteFileReplacing(Utf8ToWide(path.text()), bytes);
}
