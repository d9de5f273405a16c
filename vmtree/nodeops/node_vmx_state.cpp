#include "vmtree/nodeops/node_vmx_state.h"

#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_reader.h"

namespace {

// The node's state value (empty when it names none); false when its .vmx cannot be read.
bool ReadNodeStateValue(const CVEKNode& node, std::wstring& state)
{
    std::wstring nvram;
    return ReadVmxStateAndNvram(NodeVmxPath(node), state, nvram);
}

}  // namespace

std::wstring NodeVmxPath(const CVEKNode& node) { return node.directory + L"/" + node.vmxFile; }

bool NodeHasSnapshot(const CVEKNode& node, bool* hasSnapshot)
{
    std::wstring state;
    if (!ReadNodeStateValue(node, state)) return false;
    *hasSnapshot = !state.empty();
    return true;
}

ITEM_STATE_OVERLAY NodeStateOverlay(const CVEKNode& node)
{
    bool hasSnapshot = false;
    if (!NodeHasSnapshot(node, &hasSnapshot)) return ITEM_OVERLAY_VMX_UNREADABLE;
    return hasSnapshot ? ITEM_OVERLAY_SUSPENDED : ITEM_OVERLAY_NORMAL;
}

bool NodeStateFilePath(const CVEKNode& node, std::wstring& statePath)
{
    std::wstring state;
    if (!ReadNodeStateValue(node, state) || state.empty()) return false;
    // The value may name a file outside the node's folder by its absolute path.
    return ResolvePath(state, node.directory, statePath);
}

int VmxNotReadText(const std::wstring& path, int unreadableText)
{
    std::string text;
    return ReadVmxFileText(path, text) == VMX_FILE_TOO_LARGE ? TEXT_VMX_TOO_LARGE
                                                             : unreadableText;
}
