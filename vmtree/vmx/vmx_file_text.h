// The bytes of a .vmx file, read with a bound. Real ones are a few KiB; a file without line
// breaks or of hundreds of MiB, planted or broken, would otherwise be read whole on every
// look at its node. Everything that reads a .vmx file goes through here.
#ifndef VMTREE_VMX_VMX_FILE_TEXT_H
#define VMTREE_VMX_VMX_FILE_TEXT_H

#include <cstddef>
#include <string>

// Bounds of a .vmx this program reads.
const size_t VMX_MAX_FILE_BYTES = size_t(1) << 20;
const size_t VMX_MAX_LINE_BYTES = size_t(16) << 10;

enum VMX_FILE_READ {
    VMX_FILE_READ_OK,
    VMX_FILE_UNREADABLE,   // missing, unreadable or no regular file
    VMX_FILE_TOO_LARGE     // over VMX_MAX_FILE_BYTES, or a line over VMX_MAX_LINE_BYTES
};

// The whole file at path into text (unchanged unless VMX_FILE_READ_OK). A file too large is
// refused from its size before anything is read, and otherwise after at most one chunk past
// the bound. *permissions (when given, set with VMX_FILE_READ_OK): the permission bits of the
// file read, a link followed, so that a file made from it is no more open than it.
VMX_FILE_READ ReadVmxFileText(const std::wstring& path, std::string& text,
                              unsigned* permissions = nullptr);

#endif
