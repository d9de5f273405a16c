// The steps that the .vmx stream rewriter and the stored-configuration rewriter share.
#ifndef VMTREE_VMX_VMX_REWRITE_COMMON_H
#define VMTREE_VMX_VMX_REWRITE_COMMON_H

#include <set>
#include <string>
#include <vector>

#include "vmtree/vmx/vmx_grammar.h"

// Replaces the value at [position, position + length) of the wide form of a UTF-8 line by the
// encoded value; every other byte of the line stays. False when the line's bytes do not survive
// the trip through wide text (invalid UTF-8): such a line is not changed.
bool ReplaceVmxValue(std::string* line, size_t position, size_t length, const std::wstring& value);

// Renames the file of every slot a child takes from oldDisks[i] to newDisks[i], and fills
// adapterKinds[i] when adapterKinds is given (virtualDev: controller digits with a
// scsiN.virtualDev line). False for a taken slot without file, with an invalid escape or a name
// not in oldDisks, and for a slot of another device type whose file is a .vmdk.
bool RenameVmxDisks(std::vector<std::string>* lines, const VMX_DISK_TABLE& table,
                    const std::vector<std::wstring>& oldDisks,
                    const std::vector<std::wstring>& newDisks, bool includeIndependent,
                    const std::set<wchar_t>& virtualDev, std::vector<int>* adapterKinds);

// The disk library's virtualHWVersion index of a virtualHW.version value.
int VmxHwVersionIndex(const std::wstring& value);

#endif
