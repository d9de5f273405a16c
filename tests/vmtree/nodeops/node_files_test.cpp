// Removing a node's files: only files inside the node's own folder go, values of the .vmx
// are taken against that folder, and an nvram file another node names stays.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "vmtree/durable/new_files.h"
#include "vmtree/durable/node_folder_removal.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_text.h"

namespace {

// Test paths are built as UTF-8 and handed to the node functions as wide strings.
std::wstring W(const std::string& text) { return Utf8ToWide(text); }

// Removes the node's files as a delete does once the node is out of the tree.
void RemoveWithTheNode(const CVEKNode& node)
{
    std::vector<std::string> files;
    for (const std::wstring& file : NodeFilesToRemove(node, nullptr))
        files.push_back(WideToUtf8(file));
    std::string link;
    // RemoveNodeFiles takes the node's .vmx path and the file list in UTF-8; the link
    // out-parameter is filled but not checked here.
    EXPECT_EQ(RemoveNodeFiles(WideToUtf8(NodeVmxPath(node)), files, &link), NODE_FOLDER_REMOVED);
}

TEST(NodeFiles, RemovalStaysInTheNodesFolder)
{
    TempDir dir;
    // The node's own folder with a subfolder, and a sibling folder whose files must all survive.
    RunCommand("mkdir -p " + ShellQuote(dir.File("node/sub")) + " " + ShellQuote(dir.File("other")));
    for (const char* name : {"other/state.vmss", "other/state.vmem", "other/disk.vmdk",
                             "other/nvram", "node/sub/own.vmss", "node/sub/own.vmem"})
        WriteFileText(dir.File(name), "keep");
    // The state file is named by an absolute path outside the node's folder and nvram by a
    // relative path that climbs out of it, so both must stay.
    WriteFileText(dir.File("node/vm.vmx"),
                  "checkpoint.vmState = \"" + dir.File("other/state.vmss") + "\"\n"
                  "nvram = \"../other/nvram\"\n");
    WriteFileText(dir.File("node/vm.vmsd"), "x");
    CVEKNode node;
    node.directory = W(dir.File("node"));
    node.vmxFile = L"vm.vmx";
    // The same outside disk is named twice, once absolutely and once through "..", and neither
    // form may remove it.
    node.hardDisks = {W(dir.File("other/disk.vmdk")), L"../other/disk.vmdk"};
    RemoveWithTheNode(node);
    EXPECT_FALSE(PathExists(dir.File("node/vm.vmx")));
    EXPECT_FALSE(PathExists(dir.File("node/vm.vmsd")));
    for (const char* name : {"other/state.vmss", "other/state.vmem", "other/disk.vmdk",
                             "other/nvram"})
        EXPECT_TRUE(PathExists(dir.File(name))) << name;

    // A state file in a folder below the node's is the node's own.
    WriteFileText(dir.File("node/vm.vmx"), "checkpoint.vmState = \"sub/own.vmss\"\n");
    // The second run covers only the rewritten .vmx; vm.vmsd is already gone from the first.
    node.hardDisks.clear();
    RemoveWithTheNode(node);
    EXPECT_FALSE(PathExists(dir.File("node/sub/own.vmss")));
    // The .vmem beside the named .vmss goes too, though the .vmx names only the .vmss.
    EXPECT_FALSE(PathExists(dir.File("node/sub/own.vmem")));
}

TEST(NodeFiles, NvramOfTheParentStays)
{
    TempDir dir;
    WriteFileText(dir.File("nvram"), "shared");
    WriteFileText(dir.File("parent.vmx"), "nvram = \"nvram\"\n");
    // The parent names nvram relatively and the child absolutely; both resolve to the same file.
    WriteFileText(dir.File("child.vmx"), "nvram = \"" + dir.File("nvram") + "\"\n");
    CVEKNode parent;
    parent.directory = W(dir.Path());
    parent.vmxFile = L"parent.vmx";
    boost::shared_ptr<CVEKNode> child(new CVEKNode);
    child->directory = W(dir.Path());
    child->vmxFile = L"child.vmx";
    // The child is linked to its parent both ways, so the parent's claim on nvram is part of the
    // tree.
    child->parent = &parent;
    parent.children.push_back(child);
    RemoveWithTheNode(*child);
    EXPECT_FALSE(PathExists(dir.File("child.vmx")));
    EXPECT_TRUE(PathExists(dir.File("nvram")));
}

TEST(NodeFiles, FolderAndNameRules)
{
    TempDir dir;
    // l is a relative symlink to a.
    RunCommand("mkdir " + ShellQuote(dir.File("a")) + " && ln -s a " + ShellQuote(dir.File("l")));
    EXPECT_TRUE(SameFolder(W(dir.File("a")), W(dir.File("a/"))));
    // x is never created, yet this path still counts as a.
    EXPECT_TRUE(SameFolder(W(dir.File("a")), W(dir.Path() + "/x/../a")));
    EXPECT_TRUE(SameFolder(W(dir.File("a")), W(dir.File("l"))));
    EXPECT_FALSE(SameFolder(W(dir.File("a")), W(dir.Path())));
    EXPECT_TRUE(IsInsideFolder(L"/a/b/c", L"/a/b"));
    EXPECT_TRUE(IsInsideFolder(L"/a/b/../b/c", L"/a/b/"));
    // /a/b is a prefix of /a/bc in the text, but bc is not below b.
    EXPECT_FALSE(IsInsideFolder(L"/a/bc", L"/a/b"));
    // ".." is applied before the check, so this path leaves b.
    EXPECT_FALSE(IsInsideFolder(L"/a/b/../c", L"/a/b"));
    // Empty names, separators, "." and "..", control characters and U+FFFE are rejected.
    for (const wchar_t* bad : {L"", L"/", L"a/b", L".", L"..", L"a\x01.vmx", L"\x1f", L"a\r",
                               L"a\xFFFE"})
        EXPECT_FALSE(IsValidNewName(bad)) << WideToUtf8(bad);
    // "..a" is accepted, since only the exact dot names are rejected.
    for (const wchar_t* good : {L"a", L"..a", L"a.vmx", L"with space.vmdk"})
        EXPECT_TRUE(IsValidNewName(good)) << WideToUtf8(good);
}

TEST(NodeFiles, NewFilesAreNeverTakenOver)
{
    TempDir dir;
    WriteFileText(dir.File("old"), "old");
    CNewFiles files;
    const std::wstring source = W(dir.File("old"));
    // CopyNew refuses a target that exists and returns nonzero.
    EXPECT_NE(files.CopyNew(W(dir.File("old")), [&] { return 0; }), 0);
    EXPECT_FALSE(files.WriteNew(W(dir.File("old")), "new", 0644));
    EXPECT_EQ(ReadFileText(dir.File("old")), "old");
    EXPECT_TRUE(files.WriteNew(W(dir.File("new")), "new", 0644));
    EXPECT_EQ(ReadFileText(dir.File("new")), "new");
    // A copy that fails halfway leaves nothing; one that succeeds is recorded.
    EXPECT_EQ(files.CopyNew(W(dir.File("half")), [&] {
        WriteFileText(dir.File("half"), "ha");
        return 1;
    }), 1);
    EXPECT_FALSE(PathExists(dir.File("half")));
    // The callback reports success with 0, so this copy is recorded as new.
    EXPECT_EQ(files.CopyNew(W(dir.File("copy")),
                            [&] { return CopyFile(source, W(dir.File("copy"))) ? 0 : -1; }),
              0);
    EXPECT_EQ(ReadFileText(dir.File("copy")), "old");
    // RemoveAll deletes only the files this CNewFiles made, so old, which it refused, stays.
    files.RemoveAll();
    EXPECT_FALSE(PathExists(dir.File("new")));
    EXPECT_FALSE(PathExists(dir.File("copy")));
    EXPECT_TRUE(PathExists(dir.File("old")));
}

}  // namespace
