/*
 * Writes a test virtual machine's folder: the .vmx text from FixtureVmxLines, a VMDK for each disk
 * made by qemu-img, and for a suspended machine a state file that BuildVmss assembles from a
 * configuration group, a PNG screenshot group and a decoy group. StateValue gives both the .vmx
 * line and the written file the same state name, so the two agree.
 */
#include "tests/support/fixture_vm.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/vmss_builder.h"
#include "tests/support/vmx_fixture.h"

namespace {

std::string Quoted(const std::string& key, const std::string& value)
{
    return key + " = \"" + value + "\"";
}

std::string StateValue(const FixtureVmSpec& spec)
{
    return spec.stateValue.empty() ? spec.name + ".vmss" : spec.stateValue;
}

}  // namespace

std::vector<std::string> FixtureVmxLines(const FixtureVmSpec& spec)
{
    std::vector<std::string> lines = {
        Quoted(".encoding", "UTF-8"), Quoted("config.version", "8"),
        Quoted("virtualHW.version", "9"),
    };
    if (!spec.displayName.empty()) lines.push_back(Quoted("displayName", spec.displayName));
    lines.push_back(Quoted("guestOS", "other-64"));
    lines.push_back(Quoted("nvram", spec.name + ".nvram"));
    lines.push_back(Quoted("scsi0.present", "TRUE"));
    // Disks take consecutive units on scsi0: the second one is written as scsi0:1.present and
    // scsi0:1.fileName.
    for (size_t unit = 0; unit < spec.disks.size(); ++unit) {
        const std::string slot = "scsi0:" + std::to_string(unit);
        lines.push_back(Quoted(slot + ".present", "TRUE"));
        lines.push_back(Quoted(slot + ".fileName", spec.disks[unit]));
    }
    if (spec.suspended) lines.push_back(Quoted("checkpoint.vmState", StateValue(spec)));
    return lines;
}

void WriteFixtureStateFile(const std::string& path, uint32_t width, uint32_t height)
{
    const Bytes png = MakePng(width, height);
    const std::string config = JoinLines({Quoted("config.version", "8")}, false);
    VmssLayout layout;
    layout.groups = {{"Snapshot", SnapshotGroupData(config, 4096)},
                     {"MKSVMX", ScreenshotGroupData(png, 1, png.size())},
                     DecoyGroup("memory", 256)};
    WriteFileBytes(path, BuildVmss(&layout));
}

std::string MakeFixtureVm(const std::string& parent, const FixtureVmSpec& spec)
{
    const std::string folder = parent + "/" + spec.name;
    // mkdir -p also accepts a folder that is already there.
    EXPECT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    WriteFileText(folder + "/" + spec.name + ".vmx", JoinLines(FixtureVmxLines(spec), false));
    for (const std::string& disk : spec.disks) {
        std::string output;
        // A path beginning with '/' is used as given, anything else is placed in the machine's
        // folder; the .vmx keeps the name as written either way.
        const std::string path = disk[0] == '/' ? disk : folder + "/" + disk;
        EXPECT_EQ(RunCommand("qemu-img create -q -f vmdk " + ShellQuote(path) + " 16M", &output), 0)
            << output;
    }
    if (spec.suspended) {
        const std::string state = StateValue(spec);
        WriteFixtureStateFile(state[0] == '/' ? state : folder + "/" + state,
                              spec.screenshotWidth, spec.screenshotHeight);
    }
    return folder;
}
