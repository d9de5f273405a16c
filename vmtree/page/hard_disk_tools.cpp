/*
 * Turns the configured disk tools into popup command ids and back. HardDiskToolCommandId numbers
 * each disk and offered tool, and DecideHardDiskToolRun undoes that numbering using the list from
 * ConfiguredToolPrograms. So an id means the same disk and tool only while the options and the
 * node are unchanged.
 */
#include "vmtree/page/hard_disk_tools.h"

#include "vmtree/support/wide_path.h"

std::vector<std::wstring> ConfiguredToolPrograms(const HARD_DISK_EXECUTE_OPTION& tools,
                                                 const CVEKNode& node)
{
    const bool parent = !node.children.empty();
    std::vector<std::wstring> programs;
    // Example: both paths set, tool 1 leaf-only, node with children: only tool 2 is returned, as
    // index 0.
    if (!tools.hardDiskExecute1Path.empty() && !(parent && tools.hardDiskExecute1LeafNodeOnly))
        programs.push_back(tools.hardDiskExecute1Path);
    if (!tools.hardDiskExecute2Path.empty() && !(parent && tools.hardDiskExecute2LeafNodeOnly))
        programs.push_back(tools.hardDiskExecute2Path);
    return programs;
}

unsigned HardDiskToolCommandId(std::size_t disk, std::size_t tool, std::size_t toolCount)
{
    const std::size_t largestId = 0xFFFF;
    const std::size_t offset = disk * toolCount + tool;
    // The largest offset kept is 0xFFFF - 65 = 65470.
    if (disk > largestId || offset > largestId - HARD_DISK_TOOL_FIRST_ID)
        return HARD_DISK_TOOL_LAST_ID + 1;
    return static_cast<unsigned>(HARD_DISK_TOOL_FIRST_ID + offset);
}

bool DecideHardDiskToolRun(unsigned id, const HARD_DISK_EXECUTE_OPTION& tools,
                           const CVEKNode& node, HARD_DISK_TOOL_RUN* run)
{
    const std::vector<std::wstring> programs = ConfiguredToolPrograms(tools, node);
    if (programs.empty()) return false;
    if (id < HARD_DISK_TOOL_FIRST_ID || id > HARD_DISK_TOOL_LAST_ID) return false;
    const std::size_t offset = id - HARD_DISK_TOOL_FIRST_ID;
    // Id 72 with two offered tools: offset 7, disk 3, tool 1.
    const std::size_t disk = offset / programs.size();
    const std::size_t tool = offset % programs.size();
    if (disk >= node.hardDisks.size()) return false;
    // An absolute entry (a disk outside the node's folder) must reach the tool unchanged.
    std::wstring argument;
    if (!ResolvePath(node.hardDisks[disk], node.directory, argument)) return false;
    // run is written only once every check has passed.
    run->program = programs[tool];
    run->argument = argument;
    return true;
}
