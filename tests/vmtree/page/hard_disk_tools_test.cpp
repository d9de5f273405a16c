// Hard-disk tool commands: ids 65 to 321 map to (tool, disk), and the disk's path reaches
// the tool resolved against the node's folder.
#include "vmtree/page/hard_disk_tools.h"

#include <gtest/gtest.h>

#include "tests/vmtree/page/test_tree.h"
#include "vmtree/page/popup_rules.h"
#include "vmtree/page/vek_frame.h"

namespace {

// Only the two tool paths are set; the leaf-only flags and every other field keep what the
// option's constructor gives them.
HARD_DISK_EXECUTE_OPTION Tools(const std::wstring& tool1, const std::wstring& tool2)
{
    HARD_DISK_EXECUTE_OPTION tools;
    tools.hardDiskExecute1Path = tool1;
    tools.hardDiskExecute2Path = tool2;
    return tools;
}

// A node titled n in /vms/n with count disks named d0.vmdk, d1.vmdk and so on, so a resolved disk
// argument reads /vms/n/dK.vmdk.
NodePtr NodeWithDisks(int count)
{
    std::vector<std::wstring> disks;
    for (int i = 0; i < count; ++i) disks.push_back(L"d" + std::to_wstring(i) + L".vmdk");
    return MakeNode(L"n", L"/vms/n", disks);
}

// The frame's tool command range must be exactly the range DecideHardDiskToolRun decodes; ID_LAST,
// 322, is one past 321, the last tool id used in the tests below.
TEST(HardDiskTools, PageIdsMatchTheToolIds)
{
    EXPECT_EQ(CVEKFrame::ID_TREE, 54);
    EXPECT_EQ(CVEKFrame::ID_HARD_DISK_EXECUTE_FIRST, HARD_DISK_TOOL_FIRST_ID);
    EXPECT_EQ(CVEKFrame::ID_HARD_DISK_EXECUTE_LAST, HARD_DISK_TOOL_LAST_ID);
    EXPECT_EQ(CVEKFrame::ID_LAST, 322);
}

// Tools with an empty path are left out and the rest keep the order tool 1, tool 2; the first id
// then goes to the first program of this list.
TEST(HardDiskTools, ConfiguredToolsInOrder)
{
    NodePtr leaf = NodeWithDisks(1);
    EXPECT_EQ(ConfiguredToolPrograms(Tools(L"", L""), *leaf), std::vector<std::wstring>());
    EXPECT_EQ(ConfiguredToolPrograms(Tools(L"/a", L""), *leaf), std::vector<std::wstring>({L"/a"}));
    EXPECT_EQ(ConfiguredToolPrograms(Tools(L"", L"/b"), *leaf), std::vector<std::wstring>({L"/b"}));
    EXPECT_EQ(ConfiguredToolPrograms(Tools(L"/a", L"/b"), *leaf),
              std::vector<std::wstring>({L"/a", L"/b"}));
}

// A tool set "only for nodes without children" is neither offered nor run on a parent: it
// could change what every child reads. The ids then count the tools offered.
TEST(HardDiskTools, LeafOnlyToolsSkipParents)
{
    const struct {
        const char* what;
        bool leafOnly1, leafOnly2;
        std::vector<std::wstring> offered;
    } cases[] = {
        {"both leaf only", true, true, {}},
        {"tool 1 leaf only", true, false, {L"/b"}},
        {"tool 2 leaf only", false, true, {L"/a"}},
        {"neither", false, false, {L"/a", L"/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case: the two-disk parent holds the one-disk child, so only the
        // parent is affected by the leaf-only flags.
        NodePtr parent = NodeWithDisks(2);
        NodePtr child = NodeWithDisks(1);
        child->parent = parent.get();
        parent->children.push_back(child);
        HARD_DISK_EXECUTE_OPTION tools = Tools(L"/a", L"/b");
        tools.hardDiskExecute1LeafNodeOnly = c.leafOnly1;
        tools.hardDiskExecute2LeafNodeOnly = c.leafOnly2;
        EXPECT_EQ(ConfiguredToolPrograms(tools, *parent), c.offered);
        EXPECT_EQ(ConfiguredToolPrograms(tools, *child), std::vector<std::wstring>({L"/a", L"/b"}));
        HARD_DISK_TOOL_RUN run;
        // The first id decodes against the offered list only: when tool 1 is leaf only, id 65 on
        // the parent runs /b.
        EXPECT_EQ(DecideHardDiskToolRun(HARD_DISK_TOOL_FIRST_ID, tools, *parent, &run),
                  !c.offered.empty());
        if (!c.offered.empty()) {
            EXPECT_EQ(run.program, c.offered[0]);
        }
        VMWARE_OPTION vmware;
        // The popup shows its tool cascade on the parent exactly when at least one tool is offered
        // there.
        EXPECT_EQ(DecidePopupCommands(*parent, vmware, tools).showHardDiskTools,
                  !c.offered.empty());
    }
}

struct RunCase {
    const char* what;
    std::wstring tool1, tool2;
    int disks;
    unsigned id;
    bool runs;
    std::wstring program, argument;
};

TEST(HardDiskTools, IdsMapToToolAndDisk)
{
    // With t tools, id = 65 + disk * t + tool. For both tools and id 68: 68 - 65 = 3, disk 3 / 2 =
    // 1, tool 3 % 2 = 1, so /t2 runs on d1.vmdk. With two tools the last id 321 gives 256, so disk
    // 128 and tool 0.
    const RunCase cases[] = {
        {"tool 2 only, first disk", L"", L"/t2", 3, 65, true, L"/t2", L"/vms/n/d0.vmdk"},
        {"tool 2 only, second disk", L"", L"/t2", 3, 66, true, L"/t2", L"/vms/n/d1.vmdk"},
        {"tool 2 only, third disk", L"", L"/t2", 3, 67, true, L"/t2", L"/vms/n/d2.vmdk"},
        {"tool 2 only, beyond the disks", L"", L"/t2", 3, 68, false, L"", L""},
        {"tool 1 only, first disk", L"/t1", L"", 2, 65, true, L"/t1", L"/vms/n/d0.vmdk"},
        {"both, first disk, tool 1", L"/t1", L"/t2", 3, 65, true, L"/t1", L"/vms/n/d0.vmdk"},
        {"both, first disk, tool 2", L"/t1", L"/t2", 3, 66, true, L"/t2", L"/vms/n/d0.vmdk"},
        {"both, second disk, tool 1", L"/t1", L"/t2", 3, 67, true, L"/t1", L"/vms/n/d1.vmdk"},
        {"both, second disk, tool 2", L"/t1", L"/t2", 3, 68, true, L"/t2", L"/vms/n/d1.vmdk"},
        {"both, beyond the disks", L"/t1", L"/t2", 3, 71, false, L"", L""},
        {"no tool configured", L"", L"", 3, 65, false, L"", L""},
        {"node without disks", L"/t1", L"/t2", 0, 65, false, L"", L""},
        {"below the first id", L"/t1", L"", 3, 64, false, L"", L""},
        {"last id, last of 257 disks", L"/t1", L"", 257, 321, true, L"/t1",
         L"/vms/n/d256.vmdk"},
        {"last id, two tools", L"/t1", L"/t2", 300, 321, true, L"/t1", L"/vms/n/d128.vmdk"},
        {"past the last id", L"/t1", L"", 300, 322, false, L"", L""},
    };
    for (const RunCase& c : cases) {
        NodePtr node = NodeWithDisks(c.disks);
        HARD_DISK_TOOL_RUN run;
        ASSERT_EQ(DecideHardDiskToolRun(c.id, Tools(c.tool1, c.tool2), *node, &run), c.runs)
            << c.what;
        // For a refused id only the decision itself is compared; run's program and argument are
        // checked only when the decision returns true.
        if (!c.runs) continue;
        EXPECT_EQ(run.program, c.program) << c.what;
        EXPECT_EQ(run.argument, c.argument) << c.what;
    }
}

TEST(HardDiskTools, CommandIdsOfEveryDiskAndTool)
{
    // These are the encoding steps the decoding reverses: 65 + disk * toolCount + tool, here 65 +
    // 1 * 2 + 1 = 68 for the second disk's second tool.
    EXPECT_EQ(HardDiskToolCommandId(0, 0, 1), 65u);
    EXPECT_EQ(HardDiskToolCommandId(2, 0, 1), 67u);
    EXPECT_EQ(HardDiskToolCommandId(1, 1, 2), 68u);
    // Past 257 commands the ids go on; those commands reach no handler.
    EXPECT_EQ(HardDiskToolCommandId(257, 0, 1), 322u);
    // Message ids have 16 bits: ids beyond them would wrap onto the first disks' commands.
    EXPECT_EQ(HardDiskToolCommandId(0xFFFF - 65, 0, 1), 0xFFFFu);
    // 0xFFFF - 64 gives 65536, one past 16 bits; the result is 322, the id just past the tool
    // range, rather than a wrapped small id.
    EXPECT_EQ(HardDiskToolCommandId(0xFFFF - 64, 0, 1), 322u);
    EXPECT_EQ(HardDiskToolCommandId(40000, 1, 2), 322u);
    // A disk index of 2^62 with two tools also comes back as 322.
    EXPECT_EQ(HardDiskToolCommandId(std::size_t(1) << 62, 0, 2), 322u);
    // Every id of the range goes back to the disk and tool it was made for.
    for (std::size_t toolCount = 1; toolCount <= 2; ++toolCount) {
        // 300 disks outrun the 257 ids. The ids made for the later disks pass 321 and are refused,
        // while each id up to 321 decodes back to its own disk and tool.
        NodePtr node = NodeWithDisks(300);
        const HARD_DISK_EXECUTE_OPTION tools = Tools(L"/t1", toolCount == 2 ? L"/t2" : L"");
        for (std::size_t disk = 0; disk < 300; ++disk)
            for (std::size_t tool = 0; tool < toolCount; ++tool) {
                const unsigned id = HardDiskToolCommandId(disk, tool, toolCount);
                HARD_DISK_TOOL_RUN run;
                const bool runs = DecideHardDiskToolRun(id, tools, *node, &run);
                ASSERT_EQ(runs, id <= 321u) << id;
                if (!runs) continue;
                EXPECT_EQ(run.argument, L"/vms/n/" + node->hardDisks[disk]) << id;
                EXPECT_EQ(run.program, tool == 0 ? L"/t1" : L"/t2") << id;
            }
    }
}

TEST(HardDiskTools, DiskPathsResolvedAgainstTheNodesFolder)
{
    struct Case { const char* what; std::wstring disk; bool runs; std::wstring argument; } const
        cases[] = {
            {"relative", L"disk.vmdk", true, L"/vms/n/disk.vmdk"},
            {"absolute, unchanged", L"/store/base.vmdk", true, L"/store/base.vmdk"},
            {"relative with ..", L"../shared/base.vmdk", true, L"/vms/shared/base.vmdk"},
            {"climbing above the root", L"../../../x.vmdk", false, L""},
        };
    // The disk path is joined to the node folder /vms/n and normalised: ../shared/base.vmdk climbs
    // one level to /vms/shared/base.vmdk, while three .. levels from /vms/n go past the root and
    // the run is refused.
    for (const Case& c : cases) {
        NodePtr node = MakeNode(L"n", L"/vms/n", {c.disk});
        HARD_DISK_TOOL_RUN run;
        ASSERT_EQ(DecideHardDiskToolRun(65, Tools(L"/t1", L""), *node, &run), c.runs) << c.what;
        if (c.runs) {
            EXPECT_EQ(run.argument, c.argument) << c.what;
        }
    }
}

}  // namespace
