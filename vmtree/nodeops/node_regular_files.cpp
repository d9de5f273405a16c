/*
 * Refuses a node operation before it writes anything when a .vmx or disk descriptor exists under
 * its name but is not a regular file. It shows a box naming the first such path and returns true;
 * missing files pass.
 */
#include "vmtree/nodeops/node_regular_files.h"

#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"

bool RefuseNotRegularFiles(INodeOperationUi& ui, const std::vector<std::wstring>& paths)
{
    for (const std::wstring& path : paths) {
        // The first offending path stops the loop, so only one box is shown even when several
        // files fail.
        if (IsNotRegularFile(path)) {
            ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_NOT_REGULAR_FILE, MESSAGE_ERROR,
                           path.c_str());
            return true;
        }
    }
    return false;
}

bool RefuseNotRegularNodeFiles(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    for (const CVEKNode* node : nodes) {
        std::vector<std::wstring> files = NodeDiskSet(*node);
        // The .vmx goes first, so it is the file named when both it and a disk are not regular.
        files.insert(files.begin(), NodeVmxPath(*node));
        if (RefuseNotRegularFiles(ui, files))
            return true;
    }
    return false;
}
