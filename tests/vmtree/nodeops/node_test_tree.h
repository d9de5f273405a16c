// A tree of one parent machine for the node operation tests: the machine's folder built with
// qemu-made disks, its node, the tree data file beside it, and the judges of what the
// operations left.
#ifndef TESTS_VMTREE_NODEOPS_NODE_TEST_TREE_H
#define TESTS_VMTREE_NODEOPS_NODE_TEST_TREE_H

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/vm_folder_fixture.h"
#include "tests/vmtree/nodeops/scripted_node_ui.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/support/wide_text.h"

struct NodeTestTree {
    TempDir dir;
    ScriptedNodeUi ui;

    // The root machine in dir/root (spec's files), its node the tree's root.
    explicit NodeTestTree(const VmFolderSpec& spec)
    {
        BuildVmFolder(Folder("root"), spec);
        ui.root.reset(new CVEKNode);
        ui.root->title = L"Root";
        ui.root->directory = Wide(Folder("root"));
        ui.root->vmxFile = Wide(spec.vmxName);
        for (const VmDiskSpec& disk : spec.disks)
            ui.root->hardDisks.push_back(Wide(disk.name));
        ui.dataFile = Wide(dir.File("tree.vek"));
        ui.folder = ui.root->directory;
    }

    std::string Folder(const std::string& name) const { return dir.File(name); }
    static std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }
    static std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

    static std::string DiskPath(const CVEKNode& node, size_t index)
    {
        return Narrow(node.directory + L"/" + node.hardDisks[index]);
    }
    // Raw digests of every disk of node.
    static std::vector<std::string> Contents(const CVEKNode& node)
    {
        std::vector<std::string> digests;
        for (size_t i = 0; i < node.hardDisks.size(); ++i)
            digests.push_back(RawDigest(DiskPath(node, i)));
        return digests;
    }
    // Copies the root into ui.folder, every sector, no names asked; copy is set to the root's
    // node in that folder. The operation's result.
    int CopyRoot(CVEKNode& copy)
    {
        ui.answers = {MESSAGE_RESULT_NO};
        ui.shown.clear();
        copy = *ui.root;
        copy.directory = ui.folder;
        return CopyNodeOperation(ui, ui.root.get(), false);
    }
    // The root's node as a copy into folder under the same names has it.
    CVEKNode RootIn(const std::string& folder) const
    {
        CVEKNode copy = *ui.root;
        copy.directory = Wide(folder);
        return copy;
    }
    // True when qemu-img reads every disk of copy like the same disk of source.
    static bool ReadsLike(const CVEKNode& source, const CVEKNode& copy)
    {
        for (size_t i = 0; i < source.hardDisks.size(); ++i)
            if (RunCommand("qemu-img compare -q " + ShellQuote(DiskPath(source, i)) + " " +
                           ShellQuote(DiskPath(copy, i))) != 0)
                return false;
        return true;
    }
    // The files below folder, "./"-relative.
    static std::set<std::string> FileNames(const std::string& folder)
    {
        std::set<std::string> names;
        for (const auto& file : FolderDigests(folder))
            names.insert(file.first);
        return names;
    }
    std::map<std::string, std::string> AllFiles() const { return FolderDigests(dir.Path()); }
    // Files every operation must keep: all but the tree data file.
    std::map<std::string, std::string> UserFiles() const
    {
        auto files = AllFiles();
        files.erase("./tree.vek");
        return files;
    }
    std::string Tree(const std::string& xpath) const { return XPath(dir.File("tree.vek"), xpath); }
};

#endif
