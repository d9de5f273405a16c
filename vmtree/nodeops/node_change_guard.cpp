#include "vmtree/nodeops/node_change_guard.h"

#include <sys/stat.h>

#include <set>

#include "disklib/base/file_replace.h"
#include "vmtree/durable/tree_disk_files.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vmx_disk_query.h"

namespace {

// Longer chains than this are no chains of ours (a loop is stopped by the set of disks seen).
const size_t kMaxChainLength = 4096;

bool NameTaken(const std::wstring& path)
{
    struct stat info;
    return lstat(WideToUtf8(path).c_str(), &info) == 0;
}

// The first change file beside file itself.
std::wstring ChangeFileBeside(const std::wstring& file)
{
    for (const char* suffix : {FILE_REPLACE_TEMP_SUFFIX, FILE_REPLACE_DELETE_SUFFIX}) {
        const std::wstring beside = file + Utf8ToWide(suffix);
        if (NameTaken(beside))
            return beside;
    }
    return std::wstring();
}

// The first change file beside a file of disk (its descriptor, also when it is moved aside,
// and its extents).
std::wstring ChangeFileBesideDisk(const std::wstring& disk)
{
    std::wstring found = ChangeFileBeside(disk);
    if (!found.empty())
        return found;
    std::vector<std::wstring> files;
    AddDiskFiles(disk, files);
    for (const std::wstring& file : files)
        if (!(found = ChangeFileBeside(file)).empty())
            return found;
    return std::wstring();
}

std::vector<std::wstring> DisksOf(const std::vector<const CVEKNode*>& nodes)
{
    std::vector<std::wstring> disks;
    for (const CVEKNode* node : nodes)
        for (const std::wstring& disk : NodeDiskSet(*node))
            disks.push_back(disk);
    return disks;
}

}  // namespace

std::vector<std::wstring> DisksOfChains(const std::vector<std::wstring>& disks)
{
    std::vector<std::wstring> chains;
    std::set<std::wstring> seen;
    for (const std::wstring& start : disks) {
        std::wstring disk = start;
        for (size_t step = 0; step < kMaxChainLength && seen.insert(disk).second; ++step) {
            chains.push_back(disk);
            std::wstring parent;
            if (GetParentDiskPath(disk, parent) != 0)
                break;
            disk = parent;
        }
    }
    return chains;
}

std::wstring ChangeFileBesideChains(const std::vector<std::wstring>& disks)
{
    for (const std::wstring& disk : DisksOfChains(disks)) {
        const std::wstring found = ChangeFileBesideDisk(disk);
        if (!found.empty())
            return found;
    }
    return std::wstring();
}

bool RefuseChangeFilesBeside(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    const std::wstring found = ChangeFileBesideChains(DisksOf(nodes));
    if (found.empty())
        return false;
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_FOREIGN_CHANGE_FILE, MESSAGE_ERROR, found.c_str());
    return true;
}

bool RefusePlantedLinkOnWayTo(INodeOperationUi& ui, const std::wstring& path)
{
    const std::string link = PlantedLinkOnWayTo(WideToUtf8(path));
    if (link.empty())
        return false;
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_PLANTED_LINK, MESSAGE_ERROR,
                   Utf8ToWide(link).c_str());
    return true;
}

bool RefusePlantedLinks(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    std::vector<std::wstring> paths = {ui.DataFilePath()};
    for (const CVEKNode* node : nodes)
        paths.push_back(NodeVmxPath(*node));
    for (const std::wstring& disk : DisksOfChains(DisksOf(nodes))) {
        paths.push_back(disk);
        AddDiskFiles(disk, paths);
    }
    for (const std::wstring& path : paths)
        if (RefusePlantedLinkOnWayTo(ui, path))
            return true;
    return false;
}

bool RefuseUnsafeNodeFiles(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    return RefusePlantedLinks(ui, nodes) || RefuseChangeFilesBeside(ui, nodes);
}

COMMIT_MARKER BegunChangeMarker(INodeOperationUi& ui, const CVEKNode& node,
                                const char* operation,
                                const std::vector<const CVEKNode*>& nodes)
{
    COMMIT_MARKER marker;
    marker.title = node.title;
    marker.operation = operation;
    marker.committing = false;
    std::vector<std::wstring> files;
    for (const std::wstring& disk : DisksOf(nodes)) {
        files.push_back(disk);
        AddDiskFiles(disk, files);
    }
    std::set<std::string> listed;
    for (const std::wstring& file : files) {
        const std::string temporary = WideToUtf8(file) + FILE_REPLACE_TEMP_SUFFIX;
        if (listed.insert(temporary).second)
            marker.made.push_back(temporary);
    }
    for (const std::string& temporary : TreeSaveTemporaries(ui.DataFilePath()))
        marker.made.push_back(temporary);
    return marker;
}

bool BeginNodeChange(INodeOperationUi& ui, const COMMIT_MARKER& marker, CChangeRecord& record)
{
    // Looked at again: a link may have been planted while the operation's question was open.
    const std::string link = PlantedLinkOnWaysOf(marker);
    if (!link.empty()) {
        ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_PLANTED_LINK, MESSAGE_ERROR,
                       Utf8ToWide(link).c_str());
        return false;
    }
    std::wstring folder;
    std::string problem;
    if (record.Begin(ui.DataFilePath(), marker, &folder, &problem))
        return true;
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_STATE_FOLDER_UNUSABLE, MESSAGE_ERROR, folder.c_str(),
                   Utf8ToWide(problem).c_str());
    return false;
}
