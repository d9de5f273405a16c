// The hard-disk tool commands of the popup menu: for every disk of a node, one command per
// configured tool. The command of disk d and configured tool k (tool 1 before tool 2,
// counting configured tools only) has the id FIRST + d * n + k, n being the number of
// configured tools; only ids up to LAST reach a handler.
#ifndef VMTREE_PAGE_HARD_DISK_TOOLS_H
#define VMTREE_PAGE_HARD_DISK_TOOLS_H

#include <cstddef>
#include <string>
#include <vector>

#include "vmtree/model/vek_node.h"
#include "vmtree/model/vek_options.h"

enum {
    HARD_DISK_TOOL_FIRST_ID = 65,
    HARD_DISK_TOOL_LAST_ID = 321
};

// The programs of the configured tools (non-empty paths) offered on node, tool 1 before
// tool 2: a tool set "only for nodes without children" is not offered on a node with
// children, whose disks every child reads through.
std::vector<std::wstring> ConfiguredToolPrograms(const HARD_DISK_EXECUTE_OPTION& tools,
                                                 const CVEKNode& node);

// The command id of disk d and configured tool k of n. Ids go on past LAST for nodes with
// many disks; such commands are shown but do nothing. An id that would not fit the toolkit's
// 16-bit message ids is LAST + 1: cut to 16 bits it would run a tool on another disk.
unsigned HardDiskToolCommandId(std::size_t disk, std::size_t tool, std::size_t toolCount);

// One run of a tool on one disk file.
struct HARD_DISK_TOOL_RUN {
    std::wstring program;
    std::wstring argument;   // the disk's path: an absolute entry as it stands, a relative
                             // one resolved against the node's folder
};

// The run that command id asks for on node. False, and nothing to run, when no tool is
// offered on node, id lies outside FIRST to LAST, the disk index is beyond the node's disks, or
// the disk's path cannot be resolved.
bool DecideHardDiskToolRun(unsigned id, const HARD_DISK_EXECUTE_OPTION& tools,
                           const CVEKNode& node, HARD_DISK_TOOL_RUN* run);

#endif
