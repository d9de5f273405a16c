/*
 * Checks each given node's disks with IsDiskTooLarge before an operation writes anything, stopping
 * at the first one found; callers treat a true result as a refusal and return.
 */
#include "vmtree/nodeops/node_disk_limit.h"

#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vmx_disk_query.h"

bool RefuseDisksTooLarge(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes)
{
    for (const CVEKNode* node : nodes) {
        for (const std::wstring& disk : NodeDiskSet(*node)) {
            if (IsDiskTooLarge(disk)) {
                ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_DISK_TOO_LARGE, MESSAGE_ERROR,
                               disk.c_str());
                // Stops at the first such disk, so only one error box is shown.
                return true;
            }
        }
    }
    return false;
}
