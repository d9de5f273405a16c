#include "vmtree/vmx/vmx_rewrite_common.h"

#include "disklib/vmdk/descriptor.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_value.h"

namespace {

// The disk library's adapter index of a slot: ide, buslogic (a scsi controller without a
// virtualDev line), lsilogic (with one), none for sata.
int AdapterKind(const std::wstring& key, const std::set<wchar_t>& virtualDev)
{
    switch (key[0]) {
    case L'i': return VMDK_ADAPTER_IDE;
    case L's': return virtualDev.count(key[1]) ? VMDK_ADAPTER_LSILOGIC : VMDK_ADAPTER_BUSLOGIC;
    default: return VMDK_ADAPTER_ABSENT;
    }
}

bool RenameSlot(std::vector<std::string>* lines, const std::wstring& key, const VMX_DISK_SLOT& slot,
                const std::vector<std::wstring>& oldDisks, const std::vector<std::wstring>& newDisks,
                const std::set<wchar_t>& virtualDev, std::vector<int>* adapterKinds)
{
    if (slot.lineIndex < 0)
        return false;   // a hard disk without file: nothing a child could be made of
    std::wstring name;
    if (!DecodeVmxValue(slot.fileName, name))
        return false;
    size_t i = 0;
    while (i < oldDisks.size() && oldDisks[i] != name)
        ++i;
    if (i == oldDisks.size() || i >= newDisks.size())
        return false;
    if (!ReplaceVmxValue(&(*lines)[slot.lineIndex], slot.valuePosition, slot.valueLength,
                         newDisks[i]))
        return false;
    if (adapterKinds != nullptr && i < adapterKinds->size())
        (*adapterKinds)[i] = AdapterKind(key, virtualDev);
    return true;
}

}  // namespace

bool ReplaceVmxValue(std::string* line, size_t position, size_t length, const std::wstring& value)
{
    std::wstring wide = Utf8ToWide(*line);
    if (WideToUtf8(wide) != *line || position + length > wide.size())
        return false;
    wide.replace(position, length, EncodeVmxValue(value));
    *line = WideToUtf8(wide);
    return true;
}

bool RenameVmxDisks(std::vector<std::string>* lines, const VMX_DISK_TABLE& table,
                    const std::vector<std::wstring>& oldDisks,
                    const std::vector<std::wstring>& newDisks, bool includeIndependent,
                    const std::set<wchar_t>& virtualDev, std::vector<int>* adapterKinds)
{
    for (const auto& entry : table.slots) {
        const VMX_DISK_SLOT& slot = entry.second;
        if (!VmxIsHardDisk(slot)) {
            // A .vmdk in a slot of a device type that is not a known hard disk would stay the
            // parent's disk in the child.
            if (slot.lineIndex >= 0 &&
                VmxIsVmdkFileNameLine(Utf8ToWide((*lines)[slot.lineIndex])))
                return false;
            continue;
        }
        if (!VmxSlotIsTaken(table, entry.first, slot, includeIndependent))
            continue;
        if (!RenameSlot(lines, entry.first, slot, oldDisks, newDisks, virtualDev, adapterKinds))
            return false;
    }
    return true;
}

int VmxHwVersionIndex(const std::wstring& value)
{
    static const wchar_t* const kVersions[] = {L"3", L"4", L"5", L"6", L"7", L"8", L"9"};
    for (int i = 0; i < 7; ++i) {
        if (value == kVersions[i])
            return i;
    }
    if (value == L"11")
        return 8;
    if (value == L"12")
        return 9;
    return 7;   // "10" and every other value
}
