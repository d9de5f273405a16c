/*
 * Builds an LVM physical volume inside a plain file and reports where the logical volume's
 * segments lie in it. The file is attached to a loop device, pvcreate, vgcreate and lvcreate run
 * against the device, and the segment positions are read back with pvs, vgs and lvs while it is
 * still attached. A sparse copy of the file is taken before vgremove rewrites the metadata. After
 * the group is removed and the loop device detached, that copy replaces the file. Every LVM tool
 * call is built by LvmCommand.
 */
#include "tests/support/lvm_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// No backup files under /etc, no warnings about inherited descriptors on stderr.
const char kLvmEnvironment[] = "LVM_SUPPRESS_FD_WARNINGS=1 ";
// The spaces on both sides let LvmCommand place it between the tool name and its arguments.
const char kLvmConfig[] = " --config 'backup{backup=0 archive=0}' ";

std::string LvmCommand(const std::string& tool, const std::string& arguments)
{
    return kLvmEnvironment + tool + kLvmConfig + arguments;
}

// Leading blanks from --noheadings are skipped by the stream; text that does not start with a
// number gives 0.
uint64_t FirstNumber(const std::string& text)
{
    std::istringstream in(text);
    uint64_t value = 0;
    in >> value;
    return value;
}

// ExtentRanges divides by this, so a size that is not a multiple of it is truncated to whole
// extents.
const uint32_t kExtentMiB = 4;

// Physical extent ranges for lvcreate: the first segment, a hole of one extent, the rest.
std::string ExtentRanges(const std::string& device, uint32_t lvMiB, uint32_t firstSegmentMiB)
{
    // An empty string leaves the placement of the volume to lvcreate.
    if (firstSegmentMiB == 0)
        return "";
    // For example, lvMiB 40 and firstSegmentMiB 12 give first 3 and rest 7, so the ranges are
    // "dev:0-2 dev:4-10", leaving extent 3 as the hole.
    uint32_t first = firstSegmentMiB / kExtentMiB;
    uint32_t rest = lvMiB / kExtentMiB - first;
    return " " + device + ":0-" + std::to_string(first - 1) + " " + device + ":" +
           std::to_string(first + 1) + "-" + std::to_string(first + rest);
}

// Queries the layout while the loop device exists.
bool ReadLogicalVolume(const std::string& device, const std::string& group,
                       std::vector<LvmSegment>* segments)
{
    std::string peStart, extentSize, text;
    if (!RunOk(LvmCommand("pvs", "--noheadings --units s --nosuffix -o pe_start " + device +
                                     " 2>/dev/null"),
               &peStart) ||
        !RunOk(LvmCommand("vgs", "--noheadings --units s --nosuffix -o vg_extent_size " + group +
                                     " 2>/dev/null"),
               &extentSize) ||
        !RunOk(LvmCommand("lvs", "--noheadings --units s --nosuffix -o seg_size,seg_pe_ranges " +
                                     group + " 2>/dev/null"),
               &text))
        return false;
    // "<size> /dev/loopN:first-last", one line per segment.
    std::istringstream in(text);
    uint64_t size = 0;
    std::string range;
    segments->clear();
    while (in >> size >> range) {
        if (range.find(':') == std::string::npos)
            break;
        // stoull reads the digits after the colon and stops at the '-', so this is the segment's
        // first extent.
        uint64_t firstExtent = std::stoull(range.substr(range.find(':') + 1));
        // All three values are in sectors. For example, pe_start 2048, an extent of 8192 and first
        // extent 4 give sector 34816.
        segments->push_back({FirstNumber(peStart) + FirstNumber(extentSize) * firstExtent, size});
    }
    // ADD_FAILURE marks the test failed but lets the caller go on with the false result.
    if (segments->empty())
        ADD_FAILURE() << "lvs output not understood: " << text;
    return !segments->empty();
}

}  // namespace

bool MakeLvmPhysicalVolume(const std::string& path, uint32_t sizeMiB, uint32_t lvMiB,
                           std::vector<LvmSegment>* segments, uint32_t firstSegmentMiB)
{
    if (!RunOk("rm -f " + ShellQuote(path) + " && truncate -s " + std::to_string(sizeMiB) + "M " +
               ShellQuote(path)))
        return false;
    std::string device;
    if (!RunOk("losetup -f --show " + ShellQuote(path), &device))
        return false;
    device = device.substr(0, device.find('\n'));
    // The process id keeps the group names of test programs running at the same time apart.
    const std::string group = "vekcopy" + std::to_string(getpid());
    const std::string saved = path + ".saved";
    // This is set inside the chain, so vgremove runs only when vgcreate succeeded, whichever later
    // step failed.
    bool grouped = false;
    bool ok = RunOk(LvmCommand("pvcreate", "-ff -y " + device + " 2>&1")) &&
              (grouped = RunOk(LvmCommand("vgcreate", group + " " + device + " 2>&1"))) &&
              RunOk(LvmCommand("lvcreate", "--driverloaded n -an -Zn -L " + std::to_string(lvMiB) +
                                               "M -n data " + group +
                                               ExtentRanges(device, lvMiB, firstSegmentMiB) +
                                               " 2>&1")) &&
              ReadLogicalVolume(device, group, segments) &&
              // Kept before the group is removed again, which rewrites the metadata.
              RunOk("cp --sparse=always " + ShellQuote(path) + " " + ShellQuote(saved));
    if (grouped)
        RunCommand(LvmCommand("vgremove", "-f " + group + " 2>&1"));
    // The loop device is detached whether or not the steps succeeded.
    RunCommand("losetup -d " + device);
    return ok && RunOk("mv " + ShellQuote(saved) + " " + ShellQuote(path));
}
