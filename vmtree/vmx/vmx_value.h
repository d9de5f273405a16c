// The escapes of quoted .vmx values: "|" and two upper-case hexadecimal digits stand for the
// unit of that code.
#ifndef VMTREE_VMX_VMX_VALUE_H
#define VMTREE_VMX_VMX_VALUE_H

#include <string>

// Decodes the escapes of in into out; false (out unchanged) for an invalid escape. in and out
// may be the same string.
bool DecodeVmxValue(const std::wstring& in, std::wstring& out);
// The value with "|" written as |7C, '"' as |22 and '#' as |23; every other unit unchanged.
std::wstring EncodeVmxValue(const std::wstring& value);

#endif
