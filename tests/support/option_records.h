// Comparing the option records field by field (they have no operator==).
#ifndef TESTS_SUPPORT_OPTION_RECORDS_H
#define TESTS_SUPPORT_OPTION_RECORDS_H

#include "vmtree/model/vek_options.h"

// True when each listed field compares equal with ==. A field of VMWARE_OPTION missing from this
// list is not compared at all.
inline bool SameVMwareOption(const VMWARE_OPTION& a, const VMWARE_OPTION& b)
{
    return a.VMwarePlayer == b.VMwarePlayer && a.secondExecute == b.secondExecute &&
           a.secondExecuteLeafNodeOnly == b.secondExecuteLeafNodeOnly &&
           a.secondExecuteName == b.secondExecuteName &&
           a.renameVmxExtension == b.renameVmxExtension && a.deleteMode == b.deleteMode &&
           a.setDisplayName == b.setDisplayName &&
           a.createIndependentDiskChild == b.createIndependentDiskChild &&
           a.renameNvram == b.renameNvram && a.datVekAbsolute == b.datVekAbsolute &&
           a.vekNodeAbsolute == b.vekNodeAbsolute;
}

// Compares the path, the leaf-node-only flag and the name of both execute entries. A field of
// HARD_DISK_EXECUTE_OPTION missing from this list is ignored by the comparison.
inline bool SameHardDiskExecuteOption(const HARD_DISK_EXECUTE_OPTION& a,
                                      const HARD_DISK_EXECUTE_OPTION& b)
{
    return a.hardDiskExecute1Path == b.hardDiskExecute1Path &&
           a.hardDiskExecute1LeafNodeOnly == b.hardDiskExecute1LeafNodeOnly &&
           a.hardDiskExecute1Name == b.hardDiskExecute1Name &&
           a.hardDiskExecute2Path == b.hardDiskExecute2Path &&
           a.hardDiskExecute2LeafNodeOnly == b.hardDiskExecute2LeafNodeOnly &&
           a.hardDiskExecute2Name == b.hardDiskExecute2Name;
}

#endif
