// Names of new nodes and their files: a suffix "_VEK" plus a 14-digit time stamp is put at
// the end of a name, replacing such a suffix already there.
//
// These functions only compose text: the same name and suffix always give the same result,
// so two nodes made in the same second from the same parent get equal names. Callers that
// write files check that each new name is free (and take another suffix, or refuse) before
// they write anything.
#ifndef VMTREE_MODEL_VEK_NAME_H
#define VMTREE_MODEL_VEK_NAME_H

#include <string>

// Splits at the last '.' that lies after the last '/': stem = before it, extension = from it
// on, the dot included. Without such a dot: stem = name, extension empty. Either output may
// be null.
void SplitExtension(const std::wstring& name, std::wstring* stem, std::wstring* extension);

// name ending in "_VEK" + 14 digits: that ending replaced by suffix. name ending in "_VEK" +
// 14 digits + "-" + 8 hexadecimal digits: "_VEK" and the digits replaced by suffix, the "-"
// part kept after it. Otherwise name + suffix.
std::wstring MakeVekName(const std::wstring& name, const std::wstring& suffix);

// MakeVekName of the stem (SplitExtension), followed by the extension unchanged.
std::wstring MakeVekFileName(const std::wstring& fileName, const std::wstring& suffix);

#endif
