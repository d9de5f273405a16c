// Virtual-machine folders for tests: a .vmx naming VMDK disks made by qemu-img, and for a
// suspended machine a snapshot state file holding a configuration and a screenshot.
#ifndef TESTS_SUPPORT_FIXTURE_VM_H
#define TESTS_SUPPORT_FIXTURE_VM_H

#include <cstdint>
#include <string>
#include <vector>

struct FixtureVmSpec {
    std::string name;                  // the folder's name and the files' stem
    std::string displayName;           // written as displayName when not empty
    std::vector<std::string> disks;    // on scsi0:0, scsi0:1, ..., each made 16 MiB by qemu-img
    bool suspended = false;            // names and builds <name>.vmss
    std::string stateValue;            // the checkpoint.vmState value; "" means "<name>.vmss"
    uint32_t screenshotWidth = 160;    // the state file's screenshot
    uint32_t screenshotHeight = 120;
};

// Lines of the described machine's .vmx, without line ends.
std::vector<std::string> FixtureVmxLines(const FixtureVmSpec& spec);

// Makes the folder <parent>/<name> with <name>.vmx, its disks and, when suspended, the
// state file at the state value (taken against the folder when relative). Returns the
// folder. Aborts the test when qemu-img fails.
std::string MakeFixtureVm(const std::string& parent, const FixtureVmSpec& spec);

// Writes a state file with a "Snapshot" configuration group and a "MKSVMX" screenshot of
// width x height pixels.
void WriteFixtureStateFile(const std::string& path, uint32_t width, uint32_t height);

#endif
