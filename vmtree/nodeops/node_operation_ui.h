// What the node operations (create child, copy, merge, delete) need from the window that runs
// them: message boxes, the folder and name questions, the progress dialog, the options, the
// tree data file and the tree list that mirrors the node tree. The tree page implements it
// over its widgets (CFrameNodeOperationUi); tests implement it with scripted answers, so the
// operations run without a display.
#ifndef VMTREE_NODEOPS_NODE_OPERATION_UI_H
#define VMTREE_NODEOPS_NODE_OPERATION_UI_H

#include <ctime>
#include <string>

#include <boost/shared_ptr.hpp>

#include "vmtree/model/vek_node.h"
#include "vmtree/model/vek_options.h"
#include "vmtree/support/progress_worker.h"

class INodeOperationUi {
public:
    virtual ~INodeOperationUi() {}

    // A modal box (COutputMessage::ShowMessage): MESSAGE_RESULT_* of the answer.
    virtual unsigned ShowMessage(int caption, int text, unsigned kind,
                                 const wchar_t* argument = nullptr,
                                 const wchar_t* argument1 = nullptr) = 0;
    // The folder question: true with chosen set when accepted.
    virtual bool SelectDirectory(int titleText, const std::wstring& start,
                                 std::wstring& chosen) = 0;
    // The name question, showing oldName: true with newName set on OK.
    virtual bool InputNewName(const std::wstring& oldName, std::wstring& newName) = 0;
    // Runs worker behind the progress dialog (caption lines UTF-8); the worker's result.
    virtual int RunWithProgress(PROGRESS_WORKER worker, void* parameter, const char* line1,
                                const char* line2) = 0;
    virtual const VMWARE_OPTION& GetVMwareOption() = 0;
    // Writes the tree data file; reports its own failure.
    virtual bool SaveData() = 0;
    // The tree data file's path (its records of changes under way are kept in the user's
    // state folder, change_record_text.h); empty when none.
    virtual std::wstring DataFilePath() = 0;
    // The root of the whole tree (replaced when the root node is deleted).
    virtual boost::shared_ptr<CVEKNode>& Root() = 0;

    // The tree list follows the node tree. The node tree is changed first, then these are
    // called: a new leaf item for child under parent's item (parent expanded); node's item
    // subtree moved to stand right after after's item, under after's parent item (top level
    // when after is the root); node's item removed; node's item made current.
    virtual void ShowNewChild(CVEKNode* parent, CVEKNode* child) = 0;
    virtual void ShowMovedNode(CVEKNode* node, CVEKNode* after) = 0;
    virtual void ShowRemovedNode(CVEKNode* node) = 0;
    virtual void SetCurrentNode(CVEKNode* node) = 0;

    // The clock of new names' time stamps.
    virtual std::time_t Now() { return std::time(nullptr); }
};

#endif
