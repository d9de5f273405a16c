#include "vmtree/nodeops/node_change_guard.h"

#include <sys/stat.h>

#include <set>

#include "disklib/base/file_replace.h"
#include "vmtree/durable/tree_disk_files.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_path.h"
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

namespace {

// The first temporary or displaced file beside a file of one of disks or of a disk their
// chains hang from; empty when there is none.
std::wstring ChangeFileBesideChains(const std::vector<std::wstring>& disks)
{
    for (const std::wstring& disk : DisksOfChains(disks)) {
        const std::wstring found = ChangeFileBesideDisk(disk);
        if (!found.empty())
            return found;
    }
    return std::wstring();
}

// True (after a box naming the file) when ChangeFileBesideChains finds one for the disks of
// nodes.
bool RefuseChangeFilesBeside(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    const std::wstring found = ChangeFileBesideChains(DisksOf(nodes));
    if (found.empty())
        return false;
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_FOREIGN_CHANGE_FILE, MESSAGE_ERROR, found.c_str());
    return true;
}

void CollectNodes(const CVEKNode& node, std::vector<const CVEKNode*>& nodes)
{
    nodes.push_back(&node);
    for (const auto& child : node.children)
        CollectNodes(*child, nodes);
}

CNamedFiles NamedDisks(const std::vector<const CVEKNode*>& nodes)
{
    CNamedFiles named;
    for (const std::wstring& disk : DisksOf(nodes))
        named.Add(disk);
    return named;
}

std::wstring NormalKey(const std::wstring& path)
{
    std::wstring normal;
    return NormalizePath(path, normal) ? normal : path;
}

// The walks up the chains of the tree's disks towards the disks an operation changes. What
// one walk learns about a disk (its chain reaches them, its files clean; or it does not)
// ends the walks that come to it later.
class CChainsToChanged {
public:
    explicit CChainsToChanged(const CNamedFiles& changed) : changed_(changed) {}

    // The disks from start up its chain to the first changed one (included), or to one
    // whose way is known already (not included); empty when the chain does not reach them.
    std::vector<std::wstring> WayFrom(const std::wstring& start)
    {
        std::vector<std::wstring> way;
        std::wstring disk = start;
        std::set<std::wstring> seen;
        for (size_t step = 0; step < kMaxChainLength; ++step) {
            const std::wstring key = NormalKey(disk);
            if (apart_.count(key) != 0 || !seen.insert(key).second)
                break;
            if (changed_.Holds(disk)) {
                way.push_back(disk);
                return Reached(way);
            }
            if (reaching_.count(key) != 0)
                return Reached(way);
            way.push_back(disk);
            std::wstring parent;
            if (GetParentDiskPath(disk, parent) != 0)
                break;
            disk = parent;
        }
        for (const std::wstring& passed : way)
            apart_.insert(NormalKey(passed));
        return std::vector<std::wstring>();
    }

private:
    std::vector<std::wstring> Reached(const std::vector<std::wstring>& way)
    {
        for (const std::wstring& disk : way)
            reaching_.insert(NormalKey(disk));
        return way;
    }

    const CNamedFiles& changed_;
    std::set<std::wstring> reaching_;
    std::set<std::wstring> apart_;
};

}  // namespace

bool RefuseSpoiledDisksOfTree(INodeOperationUi& ui, const std::vector<const CVEKNode*>& changed,
                              const std::vector<const CVEKNode*>& dropped)
{
    if (!ui.Root())
        return false;
    const CNamedFiles changedDisks = NamedDisks(changed);
    const CNamedFiles droppedDisks = NamedDisks(dropped);
    std::vector<const CVEKNode*> nodes;
    CollectNodes(*ui.Root(), nodes);
    CChainsToChanged chains(changedDisks);
    std::wstring hanging;
    std::wstring parent;
    for (const std::wstring& start : DisksOf(nodes)) {
        const std::vector<std::wstring> way = chains.WayFrom(start);
        for (const std::wstring& disk : way) {
            const std::wstring found = ChangeFileBesideDisk(disk);
            if (!found.empty()) {
                ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_FOREIGN_CHANGE_FILE, MESSAGE_ERROR,
                               found.c_str());
                return true;
            }
        }
        // Only the way's last disk can be one of changed: the disk before it hangs from it.
        if (hanging.empty() && way.size() >= 2 && droppedDisks.Holds(way.back())) {
            hanging = way[way.size() - 2];
            parent = way.back();
        }
    }
    if (hanging.empty())
        return false;
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_DISK_HANGS_FROM_CHANGED, MESSAGE_ERROR,
                   hanging.c_str(), parent.c_str());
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

namespace {

// RefusePlantedLinkOnWayTo for the tree data file, the .vmx of each of nodes and every file of
// their disks and of the disks their chains hang from: a change that followed such a link
// would remove, rename or write files outside the tree.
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

}  // namespace

bool RefuseUnsafeNodeFiles(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    return RefusePlantedLinks(ui, nodes) || RefuseChangeFilesBeside(ui, nodes);
}

CHANGE_RECORD_TEXT BegunChangeRecord(INodeOperationUi& ui, const CVEKNode& node,
                                     const char* operation,
                                     const std::vector<const CVEKNode*>& nodes)
{
    CHANGE_RECORD_TEXT marker;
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

bool BeginNodeChange(INodeOperationUi& ui, const CHANGE_RECORD_TEXT& marker, CChangeRecord& record)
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
