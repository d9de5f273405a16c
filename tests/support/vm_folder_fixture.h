// Virtual-machine folders for the node operation tests: a .vmx with its disks made by
// qemu-img (data written by qemu-io), optionally suspended (a built state file with the
// configuration stored in it, a memory file, a .vmsd and an nvram file), and the judges:
// raw contents through qemu-img, a digest of every file of a folder, every name of a folder,
// leftover temporaries.
#ifndef TESTS_SUPPORT_VM_FOLDER_FIXTURE_H
#define TESTS_SUPPORT_VM_FOLDER_FIXTURE_H

#include <map>
#include <string>
#include <vector>

#include "tests/support/content_digest.h"

struct VmDiskSpec {
    std::string name;        // file name, e.g. "disk1.vmdk"
    std::string subformat;   // monolithicSparse, twoGbMaxExtentSparse, streamOptimized, ...
    std::string slot;        // e.g. "scsi0:0", "sata0:0", "ide0:0"
    int pattern;             // qemu-io write -P value of the data written
};

struct VmFolderSpec {
    std::vector<VmDiskSpec> disks;
    bool suspended = false;
    bool emptyVmem = false;            // a 0-byte memory file
    bool virtualHwVersion = true;      // a virtualHW.version line
    std::string vmxName = "vm.vmx";
    std::string displayName = "Machine";
    unsigned diskMiB = 8;
};

// Writes folder/spec.vmxName and every disk (folder is created). The .vmx names
// "vm.nvram" and, when suspended, "vm-1.vmss"; those files exist.
void BuildVmFolder(const std::string& folder, const VmFolderSpec& spec);
// A plain spec: three disks, one of each sparse layout, on scsi, sata and ide.
VmFolderSpec ThreeDiskSpec();

// qemu-io writes `pattern` over [offset, offset + length) of a disk (any qemu-readable
// VMDK, through its backing chain). True when qemu-io succeeded.
bool QemuWritePattern(const std::string& disk, int pattern, uint64_t offset, uint64_t length);
// ContentDigest of the raw contents qemu-img convert reads from a disk; "" when it cannot.
std::string RawDigest(const std::string& disk);
// FolderDigests with each file's mode, owner and group after its digest.
std::map<std::string, std::string> FilesWithAccess(const std::string& folder);
// Every name below folder with its type, mode, owner, link target and (files) digest: a
// name kept is kept exactly.
std::map<std::string, std::string> FolderState(const std::string& folder);
// Files below folder whose names hold "_VEK_TEMP" or "_VEK_DEL".
std::vector<std::string> LeftoverTemporaries(const std::string& folder);
// The backing file qemu-img reports for a disk ("" when none).
std::string QemuBackingFile(const std::string& disk);
// xmllint --xpath of a file (string result), "" when it fails.
std::string XPath(const std::string& file, const std::string& expression);

#endif
