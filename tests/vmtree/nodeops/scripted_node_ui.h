// A node-operation UI without a display: questions answered from a script, progress run on
// the calling thread with a cancel at a chosen report, the tree data file written by the
// model's writer, and every box and tree-list call recorded.
#ifndef TESTS_VMTREE_NODEOPS_SCRIPTED_NODE_UI_H
#define TESTS_VMTREE_NODEOPS_SCRIPTED_NODE_UI_H

#include <signal.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_operation_ui.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"

class ScriptedNodeUi : public INodeOperationUi {
public:
    struct Shown {
        int text;
        unsigned kind;
        std::wstring argument;
        std::wstring argument1;
    };

    VMWARE_OPTION option;
    boost::shared_ptr<CVEKNode> root;
    std::wstring dataFile;                 // SaveData writes the tree here
    std::deque<unsigned> answers;          // questions; when empty: Yes
    std::wstring folder;                   // the folder question's answer
    bool cancelFolder = false;
    std::deque<std::wstring> names;        // typed names; when empty: cancelled
    int cancelAtReport = 0;                // 0: never; k: the k-th report answers stop
    int killAtReport = 0;                  // 0: never; k: the process dies at the k-th report
    int reports = 0;
    std::function<void(int)> onReport;     // called at every report with its number
    int saves = 0;
    bool failSave = false;                 // SaveData fails (after counting) as a full disk would
    std::time_t clock = 0;                 // 0: the real clock
    // Called each time a progress worker has returned: the seam between an operation's disk
    // work and its commit, where someone else may change the files.
    std::function<void()> afterWorker;
    std::vector<Shown> shown;
    std::vector<std::string> treeCalls;
    std::function<void(int text)> onMessage;   // called as each box comes up

    unsigned ShowMessage(int, int text, unsigned kind, const wchar_t* argument,
                         const wchar_t* argument1) override
    {
        shown.push_back({text, kind, argument ? argument : L"", argument1 ? argument1 : L""});
        if (onMessage)
            onMessage(text);
        if (kind == MESSAGE_ERROR || kind == MESSAGE_INFORMATION || answers.empty())
            return MESSAGE_RESULT_YES;
        unsigned answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool SelectDirectory(int, const std::wstring&, std::wstring& chosen) override
    {
        if (cancelFolder)
            return false;
        chosen = folder;
        return true;
    }
    bool InputNewName(const std::wstring&, std::wstring& newName) override
    {
        if (names.empty())
            return false;
        newName = names.front();
        names.pop_front();
        return true;
    }
    int RunWithProgress(PROGRESS_WORKER worker, void* parameter, const char*,
                        const char*) override
    {
        int result = worker(parameter, Report, this);
        if (afterWorker)
            afterWorker();
        return result;
    }
    const VMWARE_OPTION& GetVMwareOption() override { return option; }
    bool SaveData() override
    {
        ++saves;
        return !failSave && WriteTreeDataFile(dataFile, *root);
    }
    std::wstring DataFilePath() override { return dataFile; }
    boost::shared_ptr<CVEKNode>& Root() override { return root; }
    void ShowNewChild(CVEKNode* parent, CVEKNode* child) override
    {
        treeCalls.push_back("add " + ToUtf8(child->title) + " under " + ToUtf8(parent->title));
    }
    void ShowMovedNode(CVEKNode* node, CVEKNode* after) override
    {
        treeCalls.push_back("move " + ToUtf8(node->title) + " after " + ToUtf8(after->title));
    }
    void ShowRemovedNode(CVEKNode* node) override
    {
        treeCalls.push_back("remove " + ToUtf8(node->title));
    }
    void SetCurrentNode(CVEKNode* node) override
    {
        treeCalls.push_back("current " + ToUtf8(node->title));
    }
    std::time_t Now() override { return clock != 0 ? clock : std::time(nullptr); }

    // The texts of the boxes shown, in order.
    std::vector<int> Texts() const
    {
        std::vector<int> texts;
        for (const Shown& box : shown)
            texts.push_back(box.text);
        return texts;
    }

private:
    static bool Report(u64, u64, void* self)
    {
        ScriptedNodeUi* ui = static_cast<ScriptedNodeUi*>(self);
        if (++ui->reports == ui->killAtReport)
            raise(SIGKILL);
        if (ui->onReport)
            ui->onReport(ui->reports);
        return ui->reports != ui->cancelAtReport;
    }
};

#endif
