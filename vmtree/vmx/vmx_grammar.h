// The line grammar of .vmx files: the expression every line must match, the single keys the
// program reads or rewrites, and the disk slots with the patterns that switch slots off.
//
// All matching is done on wide text (one UTF-16 unit per wchar_t), case-insensitively, and on
// whole lines. Configurations stored inside snapshot state files keep their line breaks; their
// lines are matched by the line-break forms of the expressions, which a line without a break
// does not match.
#ifndef VMTREE_VMX_VMX_GRAMMAR_H
#define VMTREE_VMX_VMX_GRAMMAR_H

#include <boost/regex.hpp>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Runs work that matches lines from outside. Boost.Regex throws std::runtime_error when a match
// passes its complexity bound; the line it gave up on counts as one that breaks the grammar, so
// the work fails (false) rather than the exception ending the program.
template <class WORK>
bool VmxFalseOnMatcherError(WORK work)
{
    try {
        return work();
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The expression every line of a .vmx must match: key = "quoted" or word, or blank, with an
// optional # comment.
const boost::wregex& VmxLineExpression();

// Single keys whose quoted value is the last group before the comment (group 1, except
// VMX_KEY_VIRTUAL_DEV: group 1 the controller digit, group 2 the value).
enum VMX_KEY {
    VMX_KEY_STATE,          // checkpoint.vmState
    VMX_KEY_NVRAM,          // nvram
    VMX_KEY_DISPLAY_NAME,   // displayName
    VMX_KEY_HW_VERSION,     // virtualHW.version
    VMX_KEY_VIRTUAL_DEV,    // scsiN.virtualDev
    VMX_KEY_COUNT
};
// lineBreak: the form for lines that end in their own line break.
const boost::wregex& VmxKeyExpression(VMX_KEY key, bool lineBreak);

// One disk slot (ide0:1 has the key i01, scsi1:0 s10, sata0:2 t02; keys sort ide, scsi, sata).
struct VMX_DISK_SLOT {
    std::wstring fileName;     // value of the slot's last fileName line, still escaped
    std::wstring deviceType;   // value of its last deviceType line
    int lineIndex;             // that fileName line (-1: none), and where its value lies in it,
    size_t valuePosition;      // counted in wide units
    size_t valueLength;
};

// The disk lines of one configuration.
struct VMX_DISK_TABLE {
    std::map<std::wstring, VMX_DISK_SLOT> slots;
    std::vector<boost::wregex> notPresent;    // slot-key patterns of units or controllers off
    std::vector<boost::wregex> independent;   // slot-key patterns of independent units
};

// Records a fileName, deviceType, present = "FALSE" or independent-mode line of an ide, scsi or
// sata unit; false when the line is none of these (it is then not a disk line).
bool VmxRecordDiskLine(VMX_DISK_TABLE* table, const std::wstring& line, int lineIndex,
                       bool lineBreak);

// A slot without a device type, or of type "disk", "vmdk" or "ata-hardDisk" (exact case).
bool VmxIsHardDisk(const VMX_DISK_SLOT& slot);
bool VmxSlotIsNotPresent(const VMX_DISK_TABLE& table, const std::wstring& key);
// The slots whose files a child gets: present hard disks, independent ones only when asked.
bool VmxSlotIsTaken(const VMX_DISK_TABLE& table, const std::wstring& key,
                    const VMX_DISK_SLOT& slot, bool includeIndependent);

// A line whose key ends in ".fileName" and whose value (decoded) ends in ".vmdk", whatever its
// key and whatever follows the value: used to find disk lines outside the slot grammar.
bool VmxIsVmdkFileNameLine(const std::wstring& line);

#endif
