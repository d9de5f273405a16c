// Writing a finished descriptor text to where it lives: the descriptor area inside a sparse
// extent, or a descriptor file of its own. Both check the text before anything is written, so a
// refused text leaves the file untouched.
#ifndef DISKLIB_VMDK_DESCRIPTOR_STORE_H
#define DISKLIB_VMDK_DESCRIPTOR_STORE_H

#include <cstdio>

#include "disklib/vmdk/descriptor.h"

// The check made before a descriptor text is written anywhere: at most maxBytes, no NUL inside
// (the reader would stop there) and a text that parses, into *parsed (caller storage, reset
// here) for further checks. DISK_OK or DISK_ERR_FORMAT.
int VmdkCheckDescriptorText(const TEXT_VIEW* text, u32 maxBytes, VMDK_DESCRIPTOR* parsed);

// Writes text into the embedded descriptor area of an open sparse extent (descriptorSize x 512
// bytes at byte 512), the rest of the area zeros. The text must parse as a descriptor of a
// single-file disk and fit the area. DISK_OK; DISK_ERR_READ (header), DISK_ERR_FORMAT (no
// embedded area, text that does not parse, describes a split disk or does not fit),
// DISK_ERR_NO_MEMORY, DISK_ERR_WRITE.
int VmdkWriteEmbeddedDescriptor(FILE* file, const TEXT_VIEW* text);
// Creates path (a new file) and, once it is told (file_made.h), writes the text into it. The
// text must parse and fit VMDK_DESCRIPTOR_MAX_BYTES. DISK_OK; DISK_ERR_FORMAT (checked before
// the file is created), DISK_ERR_NO_MEMORY, DISK_ERR_CREATE (also when the file was refused),
// DISK_ERR_WRITE (also when the final close fails).
int VmdkWriteDescriptorFile(const char* path, const TEXT_VIEW* text);
// The same as a new file name inside the open folder folderFd, made with the permission bits
// mode (FileCreateAt: nothing under the name is taken over).
int VmdkWriteDescriptorFileAt(int folderFd, const char* name, u32 mode, const TEXT_VIEW* text);

#endif
