/*
 * Each function views its wide strings in place as UTF-32LE with WideView and hands them to a
 * library path routine. Splits read back views into the input and copy them out with TextToWide.
 * ToRelativePath and NormalizePath have the library write its result into a fresh PathWorkBuffer
 * and then copy it out. ResolvePath builds on NormalizePath.
 */
#include "vmtree/support/wide_path.h"

#include <vector>

#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "vmtree/support/wide_text.h"

namespace {

// Paths from the library fit 4,096 wide units, as every path the library handles does.
const u32 kPathWorkUnits = 4096;

// A zero-filled heap buffer that the library writes one path into.
class PathWorkBuffer {
public:
    // The library gets the vector's bytes: 4,096 units of 4 bytes, 16,384 in all, starting empty.
    PathWorkBuffer() : storage_(kPathWorkUnits, L'\0')
    {
        TextBufferInit(&buffer_, storage_.data(), 0, kPathWorkUnits * 4);
    }
    TEXT_BUFFER* Get() { return &buffer_; }
    std::wstring Result() const
    {
        // buffer_.length counts bytes, and TextToWide turns them into units: 12 bytes give 3 wide
        // characters.
        TEXT_VIEW view = {buffer_.data, buffer_.length};
        return TextToWide(view, TEXT_ENC_UTF32LE);
    }

private:
    std::vector<wchar_t> storage_;
    TEXT_BUFFER buffer_;
};

std::wstring ViewToWide(const TEXT_VIEW& view) { return TextToWide(view, TEXT_ENC_UTF32LE); }

}  // namespace

bool IsAbsolutePath(const std::wstring& path)
{
    TEXT_VIEW view = WideView(path);
    return PathIsAbsolute(&view, TEXT_ENC_UTF32LE);
}

bool IsValidPath(const std::wstring& path)
{
    TEXT_VIEW view = WideView(path);
    return PathIsValid(&view, TEXT_ENC_UTF32LE);
}

void SplitPath(const std::wstring& path, std::wstring* directory, std::wstring* name)
{
    TEXT_VIEW view = WideView(path);
    TEXT_VIEW folderPart = {NULL, 0};
    TEXT_VIEW namePart = {NULL, 0};
    // The two parts are views into path's own storage, and they are copied into wide strings while
    // path still lives.
    TextViewSplitPath(&view, &folderPart, &namePart, TEXT_ENC_UTF32LE);
    if (directory != nullptr)
        *directory = ViewToWide(folderPart);
    if (name != nullptr)
        *name = ViewToWide(namePart);
}

std::wstring FileNamePart(const std::wstring& path)
{
    std::wstring name;
    SplitPath(path, nullptr, &name);
    return name;
}

void SplitFileName(const std::wstring& path, std::wstring* directory, std::wstring* base,
                   std::wstring* extension)
{
    TEXT_VIEW view = WideView(path);
    TEXT_VIEW folderPart = {NULL, 0};
    TEXT_VIEW basePart = {NULL, 0};
    TEXT_VIEW extensionPart = {NULL, 0};
    TextViewSplitFileName(&view, &folderPart, &basePart, &extensionPart, TEXT_ENC_UTF32LE);
    if (directory != nullptr)
        *directory = ViewToWide(folderPart);
    if (base != nullptr)
        *base = ViewToWide(basePart);
    if (extension != nullptr)
        *extension = ViewToWide(extensionPart);
}

void StripTrailingSlash(std::wstring& path)
{
    // Only one slash is removed: "/a//" becomes "/a/", and "/" becomes "".
    if (!path.empty() && path.back() == L'/')
        path.pop_back();
}

bool SameVolume(const std::wstring& a, const std::wstring& b)
{
    TEXT_VIEW first = WideView(a);
    TEXT_VIEW second = WideView(b);
    return PathSameRoot(&first, &second);
}

bool ToRelativePath(const std::wstring& base, const std::wstring& path, std::wstring& out)
{
    // The library's relative form is only defined between two absolute paths.
    bool related = SameVolume(base, path) && IsAbsolutePath(base) && IsAbsolutePath(path);
    PathWorkBuffer work;
    TEXT_VIEW baseView = WideView(base);
    TEXT_VIEW pathView = WideView(path);
    // When the paths are not related, the && skips PathMakeRelative, and the code falls through to
    // the copy below.
    if (related && PathMakeRelative(&baseView, &pathView, work.Get(), TEXT_ENC_UTF32LE)) {
        out = work.Result();
        StripTrailingSlash(out);
        return true;
    }
    // This is the fallback every caller can use. Base "/vm/a.vmx" with path "disk/" gives out
    // "disk" and false, because path is not absolute.
    out = path;
    StripTrailingSlash(out);
    return false;
}

bool NormalizePath(const std::wstring& path, std::wstring& out)
{
    PathWorkBuffer work;
    TEXT_VIEW view = WideView(path);
    // out is assigned only after success, so a failed normalization leaves it as it was.
    if (!PathNormalize(&view, work.Get(), TEXT_ENC_UTF32LE))
        return false;
    out = work.Result();
    return true;
}

bool ResolvePath(const std::wstring& path, const std::wstring& base, std::wstring& out)
{
    // An absolute path ignores base entirely.
    if (IsAbsolutePath(path))
        return NormalizePath(path, out);
    // Base "/vm" and path "../x" become "/vm/../x", which normalizes to "/x".
    return NormalizePath(base + L"/" + path, out);
}
