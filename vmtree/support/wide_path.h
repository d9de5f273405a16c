// Paths as wide strings, worked on by the disk library's path functions ('/' separators).
// Nothing here touches the file system.
#ifndef VMTREE_SUPPORT_WIDE_PATH_H
#define VMTREE_SUPPORT_WIDE_PATH_H

#include <string>

// Non-empty and starting with '/'.
bool IsAbsolutePath(const std::wstring& path);
// Empty, or free of : , ; * ? " < > | and of "//".
bool IsValidPath(const std::wstring& path);
// directory = up to and including the last '/', name = the rest (no '/': empty directory).
// Each output is assigned only when it is not null.
void SplitPath(const std::wstring& path, std::wstring* directory, std::wstring* name);
// The file name part of a path.
std::wstring FileNamePart(const std::wstring& path);
// directory as SplitPath; base = the name before its last '.', extension = after it (no dot).
void SplitFileName(const std::wstring& path, std::wstring* directory, std::wstring* base,
                   std::wstring* extension);
// Removes one final '/'.
void StripTrailingSlash(std::wstring& path);
bool SameVolume(const std::wstring& a, const std::wstring& b);
// out = path relative to the folder that holds base (a file, or a folder ending in '/'), one
// trailing '/' stripped; true. When no relative form exists (another volume, a path that is
// not absolute, a result that does not fit): out = path with one trailing '/' stripped, false.
// Never throws: callers use out whatever the result.
bool ToRelativePath(const std::wstring& base, const std::wstring& path, std::wstring& out);
// "." dropped, ".." folded. False (out untouched) when ".." climbs above the root or the
// result does not fit 4,096 units.
bool NormalizePath(const std::wstring& path, std::wstring& out);
// A relative path is taken as base + "/" + path; then NormalizePath.
bool ResolvePath(const std::wstring& path, const std::wstring& base, std::wstring& out);

#endif
