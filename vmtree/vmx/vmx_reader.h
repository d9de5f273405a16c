// Reading a .vmx: the hard-disk files and displayName of a machine, and the snapshot state
// file and nvram file that a suspended machine depends on. Files are read as UTF-8 lines (LF or
// CR LF); nothing is written.
#ifndef VMTREE_VMX_VMX_READER_H
#define VMTREE_VMX_VMX_READER_H

#include <istream>
#include <string>
#include <vector>

// The decoded values of the first checkpoint.vmState and the first nvram line; each empty when
// the file has none. False (outputs unchanged) when the file cannot be read or one of the two
// values has an invalid escape.
bool ReadVmxStateAndNvram(const std::wstring& vmxPath, std::wstring& state, std::wstring& nvram);

// Checks every line against the .vmx grammar and lists the hard-disk files in slot order (ide,
// scsi, sata; then controller and unit), decoded, leaving out slots that are not present and,
// unless includeIndependent, independent ones. displayName gets the last displayName value,
// decoded (empty when its escapes are invalid); without such a line it keeps its value. False
// when a line breaks the grammar or the stream fails: both outputs are then unchanged.
bool ReadVmxDisks(std::istream& in, std::vector<std::wstring>& disks, std::wstring& displayName,
                  bool includeIndependent);
// ReadVmxDisks on the file at vmxPath; false when it cannot be opened.
bool ReadVmxDisksFromFile(const std::wstring& vmxPath, std::vector<std::wstring>& disks,
                          std::wstring& displayName, bool includeIndependent);

#endif
