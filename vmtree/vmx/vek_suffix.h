// The suffix "_VEK" that a parent's .vmx carries while the machine has children.
#ifndef VMTREE_VMX_VEK_SUFFIX_H
#define VMTREE_VMX_VEK_SUFFIX_H

#include <string>

// True when name ends in "_VEK" in any letter case.
bool EndsWithVekSuffix(const std::wstring& name);
// name without its last four units (x.vmx_VEK gives x.vmx).
std::wstring StripLast4(const std::wstring& name);

#endif
