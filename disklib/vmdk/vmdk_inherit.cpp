/*
 * Fills the unset fields of a descriptor change with values that a disk or one of its VMDK
 * ancestors has and the target descriptor lacks. VmdkInheritChanges walks from the disk toward the
 * base and calls InheritFrom once per disk. The nearest disk that has a value wins, because each
 * helper skips a field whose set flag is already on. For the same reason, fields the caller set
 * beforehand are never overwritten. Geometry counts as absent when zero, and index fields count as
 * absent when -1.
 */
#include "disklib/vmdk/vmdk_disk.h"

namespace {

// Example: the disk has heads 16, the target has 0, and change->heads is unset. The field becomes
// set with value 16 and remove cleared, and later ancestors leave it alone.
void InheritNumber(VMDK_CHANGE_NUMBER* change, bool diskHas, bool targetHas, u32 value)
{
    if (diskHas && !targetHas && !change->set) {
        change->set = 1;
        change->remove = 0;
        change->value = value;
    }
}

void InheritIndex(VMDK_CHANGE_INDEX* change, i32 diskValue, i32 targetValue)
{
    // -1 on either side means the descriptor has no value for this index.
    if (diskValue != -1 && targetValue == -1 && !change->set) {
        change->set = 1;
        change->remove = 0;
        change->value = diskValue;
    }
}

void InheritFrom(const VMDK_DESCRIPTOR* own, const VMDK_DESCRIPTOR* target,
                 VMWARE_VMDK_CHANGE_PARAM* change)
{
    InheritNumber(&change->encoding, !own->encodingAbsent, !target->encodingAbsent,
                  own->encodingKind);
    InheritIndex(&change->hwVersion, own->hwVersionIndex, target->hwVersionIndex);
    if (!own->uuidAbsent && target->uuidAbsent && !change->uuid.set) {
        change->uuid.set = 1;
        change->uuid.remove = 0;
        change->uuid.value = own->uuid;
    }
    InheritNumber(&change->cylinders, own->cylinders != 0, target->cylinders != 0, own->cylinders);
    InheritNumber(&change->heads, own->heads != 0, target->heads != 0, own->heads);
    InheritNumber(&change->sectors, own->sectors != 0, target->sectors != 0, own->sectors);
    InheritIndex(&change->adapterType, own->adapterType, target->adapterType);
}

} // namespace

// Walks up the chain without recursion; its length is bounded when the disks are opened.
bool VmdkInheritChanges(VMDK_DISK* disk, const VMDK_DESCRIPTOR* target,
                        VMWARE_VMDK_CHANGE_PARAM* change)
{
    for (;;) {
        InheritFrom(&disk->descriptor, target, change);
        if (disk->parent == NULL)
            return true;
        // A non-VMDK parent ends the walk with false. Values already gathered from the disks below
        // it stay in change.
        if (disk->parent->type != DISK_TYPE_VMDK)
            return false;
        disk = static_cast<VMDK_DISK*>(disk->parent->impl);
    }
}
