// A node's state as its .vmx tells it: the overlay of its tree item, whether it is
// suspended, and where its state file lies.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/fixture_vm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmx_fixture.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/wide_text.h"

namespace {

// Builds a node from one name alone: in folder F, name "m" gives the title m and the .vmx F/m.vmx,
// so tests need write only that file.
CVEKNode NodeOf(const std::string& folder, const std::string& name)
{
    CVEKNode node;
    node.title = Utf8ToWide(name);
    node.directory = Utf8ToWide(folder);
    node.vmxFile = Utf8ToWide(name + ".vmx");
    return node;
}

// A fixture spec with only the name and the suspended flag set; the tests below vary nothing else.
FixtureVmSpec Spec(const std::string& name, bool suspended)
{
    FixtureVmSpec spec;
    spec.name = name;
    spec.suspended = suspended;
    return spec;
}

struct OverlayCase {
    const char* name;
    std::string vmxText;             // the .vmx as written; "<none>": no file at all,
                                     // "<folder>": a folder in its place
    ITEM_STATE_OVERLAY overlay;
};

TEST(NodeVmxState, OverlayPerVmx)
{
    // An empty checkpoint.vmState value counts as not suspended, while a bad escape in any value,
    // nvram as well, makes the whole .vmx unreadable rather than normal.
    const OverlayCase cases[] = {
        {"normal", "scsi0:0.present = \"TRUE\"\nscsi0:0.fileName = \"a.vmdk\"\n",
         ITEM_OVERLAY_NORMAL},
        {"empty state value", "checkpoint.vmState = \"\"\n", ITEM_OVERLAY_NORMAL},
        {"empty file", "", ITEM_OVERLAY_NORMAL},
        {"suspended", "checkpoint.vmState = \"m.vmss\"\n", ITEM_OVERLAY_SUSPENDED},
        {"suspended, CR LF", "nvram = \"m.nvram\"\r\ncheckpoint.vmState = \"m.vmss\"\r\n",
         ITEM_OVERLAY_SUSPENDED},
        {"absolute state file", "checkpoint.vmState = \"/elsewhere/m.vmss\"\n",
         ITEM_OVERLAY_SUSPENDED},
        {"missing .vmx", "<none>", ITEM_OVERLAY_VMX_UNREADABLE},
        {"folder in place of the .vmx", "<folder>", ITEM_OVERLAY_VMX_UNREADABLE},
        {"bad escape in state", "checkpoint.vmState = \"m|ZZ.vmss\"\n",
         ITEM_OVERLAY_VMX_UNREADABLE},
        {"bad escape in nvram", "nvram = \"|4\"\n", ITEM_OVERLAY_VMX_UNREADABLE},
    };
    for (const OverlayCase& c : cases) {
        // Each case gets its own folder, so a folder made in place of m.vmx cannot leak into the
        // next case.
        TempDir dir;
        if (c.vmxText == "<folder>")
            RunCommand("mkdir " + ShellQuote(dir.File("m.vmx")));
        else if (c.vmxText != "<none>")
            WriteFileText(dir.File("m.vmx"), c.vmxText);
        CVEKNode node = NodeOf(dir.Path(), "m");
        EXPECT_EQ(NodeStateOverlay(node), c.overlay) << c.name;
        // Starting at true lets the check below tell a false the call wrote from an output left
        // alone; only the normal cases expect false.
        bool hasSnapshot = true;
        const bool read = NodeHasSnapshot(node, &hasSnapshot);
        // The read succeeds for every case but the unreadable ones: a suspended .vmx is still
        // read.
        EXPECT_EQ(read, c.overlay != ITEM_OVERLAY_VMX_UNREADABLE) << c.name;
        EXPECT_EQ(hasSnapshot, c.overlay != ITEM_OVERLAY_NORMAL) << c.name
            << ": true stands when the .vmx is suspended or unreadable (output unchanged)";
    }
}

// A machine goes through suspend, resume and deletion of its .vmx.
TEST(NodeVmxState, FollowsTheVmxAsItChanges)
{
    TempDir dir;
    const std::string folder = MakeFixtureVm(dir.Path(), Spec("vm", true));
    CVEKNode node = NodeOf(folder, "vm");
    EXPECT_EQ(NodeStateOverlay(node), ITEM_OVERLAY_SUSPENDED);

    // The node itself is not touched between checks, so each overlay is read from the .vmx on disk
    // at the time of the call.
    WriteFileText(folder + "/vm.vmx", JoinLines(FixtureVmxLines(Spec("vm", false)), false));
    EXPECT_EQ(NodeStateOverlay(node), ITEM_OVERLAY_NORMAL);

    // Asserted, so a failed unlink cannot pass as an unreadable .vmx.
    ASSERT_EQ(unlink((folder + "/vm.vmx").c_str()), 0);
    EXPECT_EQ(NodeStateOverlay(node), ITEM_OVERLAY_VMX_UNREADABLE);
}

struct StatePathCase {
    const char* name;
    std::string stateValue;       // "" : no checkpoint.vmState line
    bool found;
    std::wstring expected;        // "@" at the start stands for the node's folder, "^" for
                                  // the folder that holds it
};

TEST(NodeVmxState, StateFilePathIsResolvedAgainstTheNodesFolder)
{
    // One folder serves every case: mkdir -p accepts that dir/vm already exists, and the .vmx is
    // written over each time.
    TempDir dir;
    const StatePathCase cases[] = {
        {"plain name", "vm.vmss", true, L"@/vm.vmss"},
        {"inside a subfolder", "./snap/vm.vmss", true, L"@/snap/vm.vmss"},
        {"beside the folder", "../other/vm.vmss", true, L"^/other/vm.vmss"},
        {"absolute, kept as it stands", "/srv/states/vm 1.vmss", true, L"/srv/states/vm 1.vmss"},
        {"climbs above the root", "../../../../../../../../../../../../x.vmss", false, L""},
        {"not suspended", "", false, L""},
    };
    for (const StatePathCase& c : cases) {
        const std::string folder = dir.File("vm");
        RunCommand("mkdir -p " + ShellQuote(folder));
        std::string vmx = "nvram = \"vm.nvram\"\n";
        // An empty stateValue writes no checkpoint line at all rather than an empty value.
        if (!c.stateValue.empty()) vmx += "checkpoint.vmState = \"" + c.stateValue + "\"\n";
        WriteFileText(folder + "/vm.vmx", vmx);
        CVEKNode node = NodeOf(folder, "vm");
        // A sentinel that must survive every case that finds no state file.
        std::wstring path = L"untouched";
        EXPECT_EQ(NodeStateFilePath(node, path), c.found) << c.name;
        std::wstring expected = c.expected;
        // "@/snap/vm.vmss" becomes dir/vm/snap/vm.vmss, so "./" is dropped from "./snap/vm.vmss";
        // "^/other/vm.vmss" becomes dir/other/vm.vmss, so ".." steps to the folder holding the
        // node's.
        if (!expected.empty() && expected[0] == L'@')
            expected = node.directory + expected.substr(1);
        if (!expected.empty() && expected[0] == L'^')
            expected = Utf8ToWide(dir.Path()) + expected.substr(1);
        // A found path must equal the expanded one; a path with more ".." than the levels above
        // it, or no state line, must leave the sentinel.
        EXPECT_EQ(path, c.found ? expected : L"untouched") << c.name;
    }
}

TEST(NodeVmxState, VmxPathJoinsFolderAndName)
{
    // Spaces in both parts stay as they are; the join adds one "/" between them.
    CVEKNode node;
    node.directory = L"/vms/My VM";
    node.vmxFile = L"My VM.vmx";
    EXPECT_EQ(NodeVmxPath(node), L"/vms/My VM/My VM.vmx");
}

}  // namespace
