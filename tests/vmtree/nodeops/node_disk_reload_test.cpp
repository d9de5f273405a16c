// Reloading a node's disk list and title from its .vmx, with the two options that steer it.
#include <gtest/gtest.h>

#include "tests/support/fixture_vm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmx_fixture.h"
#include "vmtree/nodeops/node_disk_reload.h"
#include "vmtree/support/wide_text.h"

namespace {

// One relative and one absolute entry, so a reload that leaves the list untouched is easy to tell
// from one that rebuilt it.
const std::vector<std::wstring> kOldDisks = {L"old-1.vmdk", L"/abs/old-2.vmdk"};

CVEKNode NodeFor(const std::string& folder, const std::string& vmxName)
{
    CVEKNode node;
    node.title = L"Old title";
    node.directory = Utf8ToWide(folder);
    node.vmxFile = Utf8ToWide(vmxName);
    node.hardDisks = kOldDisks;
    // A field the reload must never touch; each test checks it survives.
    node.explanation = L"kept";
    return node;
}

// setDisplayName lets the .vmx display name replace the title. createIndependentDiskChild makes
// independent disks count in the list.
VMWARE_OPTION Options(bool setDisplayName, bool includeIndependent)
{
    VMWARE_OPTION options;
    options.setDisplayName = setDisplayName;
    options.createIndependentDiskChild = includeIndependent;
    return options;
}

struct ReloadCase {
    const char* name;
    bool setDisplayName;
    bool includeIndependent;
    std::vector<std::wstring> disks;
    std::wstring title;
};

TEST(NodeDiskReload, RealisticVmxPerOption)
{
    TempDir dir;
    WriteFileText(dir.File("m.vmx"), JoinLines(RealisticVmxLines(), true));
    // Only the independent-disk option changes the disk list, and only setDisplayName changes the
    // title. Each row checks both against the same .vmx.
    const ReloadCase cases[] = {
        {"defaults", true, false, RealisticVmx::Disks(), RealisticVmx::DisplayName()},
        {"independent disks too", true, true, RealisticVmx::DisksWithIndependent(),
         RealisticVmx::DisplayName()},
        {"title left alone", false, false, RealisticVmx::Disks(), L"Old title"},
    };
    for (const ReloadCase& c : cases) {
        CVEKNode node = NodeFor(dir.Path(), "m.vmx");
        ASSERT_TRUE(ReloadNodeDisks(node, Options(c.setDisplayName, c.includeIndependent)))
            << c.name;
        EXPECT_EQ(node.hardDisks, c.disks) << c.name;
        EXPECT_EQ(node.title, c.title) << c.name;
        EXPECT_EQ(node.explanation, L"kept") << c.name;
    }
}

// A machine made with qemu-img disks, reloaded after a disk was added to its .vmx.
TEST(NodeDiskReload, FixtureMachineWithAnAddedDisk)
{
    TempDir dir;
    FixtureVmSpec spec;
    spec.name = "vm";
    spec.displayName = "Fixture machine";
    spec.disks = {"vm.vmdk"};
    // MakeFixtureVm builds the machine with qemu-img disks and returns the folder holding it.
    const std::string folder = MakeFixtureVm(dir.Path(), spec);
    CVEKNode node = NodeFor(folder, "vm.vmx");
    ASSERT_TRUE(ReloadNodeDisks(node, Options(true, false)));
    EXPECT_EQ(node.hardDisks, std::vector<std::wstring>{L"vm.vmdk"});
    EXPECT_EQ(node.title, L"Fixture machine");

    spec.disks.push_back("vm data.vmdk");
    // Rebuilding the same spec rewrites the .vmx with the second disk, whose name has a space in
    // it. The reload must then list both disks in .vmx order.
    MakeFixtureVm(dir.Path(), spec);
    ASSERT_TRUE(ReloadNodeDisks(node, Options(true, false)));
    EXPECT_EQ(node.hardDisks, (std::vector<std::wstring>{L"vm.vmdk", L"vm data.vmdk"}));
}

TEST(NodeDiskReload, NoDisplayNameKeepsTheTitle)
{
    TempDir dir;
    // A .vmx with a disk line but no displayName line: the disks are reloaded and the title is
    // kept.
    WriteFileText(dir.File("m.vmx"), "scsi0:0.present = \"TRUE\"\nscsi0:0.fileName = \"a.vmdk\"\n");
    CVEKNode node = NodeFor(dir.Path(), "m.vmx");
    ASSERT_TRUE(ReloadNodeDisks(node, Options(true, false)));
    EXPECT_EQ(node.hardDisks, std::vector<std::wstring>{L"a.vmdk"});
    EXPECT_EQ(node.title, L"Old title");

    // A machine with no disk line left gets an empty list.
    WriteFileText(dir.File("m.vmx"), "displayName = \"\"\n");
    ASSERT_TRUE(ReloadNodeDisks(node, Options(true, false)));
    EXPECT_TRUE(node.hardDisks.empty());
    EXPECT_EQ(node.title, L"Old title");
}

TEST(NodeDiskReload, UnreadableVmxLeavesTheNodeAlone)
{
    TempDir dir;
    // The last line is not a key = value line, so the whole file counts as unreadable. Neither its
    // display name nor its disk is taken, and a missing .vmx fails the same way.
    WriteFileText(dir.File("bad.vmx"),
                  "displayName = \"New\"\nscsi0:0.fileName = \"a.vmdk\"\nthis is no vmx line\n");
    for (const char* vmx : {"missing.vmx", "bad.vmx"}) {
        CVEKNode node = NodeFor(dir.Path(), vmx);
        EXPECT_FALSE(ReloadNodeDisks(node, Options(true, true))) << vmx;
        EXPECT_EQ(node.hardDisks, kOldDisks) << vmx;
        EXPECT_EQ(node.title, L"Old title") << vmx;
    }
}

// A disk name the tree data file would read back as another name: refused and named by its
// whole path, the node as it was.
TEST(NodeDiskReload, ADiskNameTheTreeFileCannotHoldLeavesTheNodeAlone)
{
    const struct {
        const char* value;
        std::wstring disk;
    } cases[] = {
        {"a|01b.vmdk", L"a" + std::wstring(1, 0x01) + L"b.vmdk"},
        {"m\x1f.vmdk", L"m" + std::wstring(1, 0x1F) + L".vmdk"},
        {"|0D.vmdk", L"\r.vmdk"},
        {"x\xEF\xBF\xBE.vmdk", L"x" + std::wstring(1, 0xFFFE) + L".vmdk"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The first disk's name is fine and only the second is bad. Nothing is applied, the good
        // disk included.
        WriteFileText(dir.File("m.vmx"), std::string("displayName = \"New\"\n"
                                                     "scsi0:0.present = \"TRUE\"\n"
                                                     "scsi0:0.fileName = \"good.vmdk\"\n"
                                                     "scsi0:1.present = \"TRUE\"\n"
                                                     "scsi0:1.fileName = \"") +
                                             c.value + "\"\n");
        CVEKNode node = NodeFor(dir.Path(), "m.vmx");
        std::wstring unstorable;
        EXPECT_FALSE(ReloadNodeDisks(node, Options(true, false), &unstorable)) << c.value;
        // The out-parameter receives the bad disk's whole path: the node's folder, a slash, and
        // the decoded name.
        EXPECT_EQ(unstorable, Utf8ToWide(dir.Path()) + L"/" + c.disk) << c.value;
        EXPECT_EQ(node.hardDisks, kOldDisks) << c.value;
        EXPECT_EQ(node.title, L"Old title") << c.value;
    }
}

}  // namespace
