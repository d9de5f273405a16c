/*
 * Makes XFS images by giving mkfs.xfs a prototype file built from a host folder, and reads an
 * image's free space back with xfs_db. ReadXfsFreeSpace reads the geometry first and sizes both
 * bitmaps by dblocks. It then marks the extents from freesp -d and each group's AGFL entries.
 */
#include "tests/support/xfs_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

// Lines of a prototype file for the entries below folder (relative path prefix).
void AppendProtoEntries(const std::string& folder, int depth, std::string* proto)
{
    std::string listing;
    // Each line is a type letter, a space and a name, sorted so the prototype's order is stable. A
    // 'd' recurses one space deeper and is closed by "$". Every other type is written as a mode
    // 644 file owned by 0 0 whose content comes from the host path.
    RunCommand("cd " + ShellQuote(folder) + " && find . -mindepth 1 -maxdepth 1 -printf '%y %f\\n' | sort",
               &listing);
    std::istringstream lines(listing);
    std::string line;
    std::string indent(depth, ' ');
    while (std::getline(lines, line)) {
        // Shorter lines cannot hold a type, a space and a name.
        if (line.size() < 3)
            continue;
        std::string name = line.substr(2);
        std::string path = folder + "/" + name;
        if (line[0] == 'd') {
            *proto += indent + name + " d--755 0 0\n";
            AppendProtoEntries(path, depth + 1, proto);
            *proto += indent + "$\n";
        } else {
            *proto += indent + name + " ---644 0 0 " + path + "\n";
        }
    }
}

// Value of the first line that begins with "name = ". If no line matches, the test fails and 0 is
// returned.
uint64_t ParseField(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + " = ", 0) == 0)
            return std::stoull(line.substr(name.size() + 3));
    }
    ADD_FAILURE() << "xfs_db gave no " << name;
    return 0;
}

}  // namespace

bool MakeXfsImage(const std::string& imagePath, uint32_t sizeMiB, const std::string& folder,
                  const std::string& extraOptions)
{
    // Prototype header: the boot image line, then block and inode counts of 0 0, then the root
    // directory. The "$" appended below closes the root.
    std::string proto = "/dev/null\n0 0\nd--755 0 0\n";
    AppendProtoEntries(folder, 1, &proto);
    proto += "$\n";
    std::string protoPath = imagePath + ".proto";
    WriteFileText(protoPath, proto);
    std::string output;
    // The image is recreated sparse on each call; -f lets mkfs.xfs write over what the file holds.
    int status = RunCommand("rm -f " + ShellQuote(imagePath) + " && truncate -s " +
                                std::to_string(sizeMiB) + "M " + ShellQuote(imagePath) +
                                " && mkfs.xfs -q -f " + extraOptions + " -p " +
                                ShellQuote(protoPath) + " " + ShellQuote(imagePath),
                            &output);
    if (status != 0)
        ADD_FAILURE() << "mkfs.xfs failed: " << output;
    return status == 0;
}

bool ReadXfsFreeSpace(const std::string& imagePath, XfsFreeSpace* out)
{
    std::string geometry;
    if (RunCommand("xfs_db -r -c 'sb 0' -c 'print blocksize agblocks agcount dblocks' " +
                       ShellQuote(imagePath),
                   &geometry) != 0)
        return false;
    out->blockSize = (uint32_t)ParseField(geometry, "blocksize");
    out->agblocks = (uint32_t)ParseField(geometry, "agblocks");
    out->agcount = (uint32_t)ParseField(geometry, "agcount");
    out->dblocks = ParseField(geometry, "dblocks");
    // If the parse yields a dblocks of 0, both vectors are empty, and any extent then returns
    // false below.
    out->freeBlocks.assign(out->dblocks, false);
    out->freeListBlocks.assign(out->dblocks, false);

    std::string extents;
    if (RunCommand("xfs_db -r -c 'freesp -d' " + ShellQuote(imagePath), &extents) != 0)
        return false;
    std::istringstream lines(extents);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("from") != std::string::npos)
            break;   // the histogram that follows the extents
        std::istringstream fields(line);
        uint64_t agno, agbno, length;
        // Extent lines are "agno agbno length"; any line that does not start with three numbers is
        // skipped.
        if (!(fields >> agno >> agbno >> length))
            continue;   // the heading
        for (uint64_t b = 0; b < length; b++) {
            uint64_t block = agno * out->agblocks + agbno + b;
            if (block >= out->dblocks)
                return false;
            out->freeBlocks[block] = true;
        }
    }
    for (uint32_t group = 0; group < out->agcount; group++) {
        std::string agfl;
        if (RunCommand("xfs_db -r -c 'agfl " + std::to_string(group) + "' -c 'print bno' " +
                           ShellQuote(imagePath),
                       &agfl) != 0)
            return false;
        // "bno[0-127] = 0:null 1:4 2:5 ..."
        std::istringstream items(agfl.substr(agfl.find('=') + 1));
        std::string item;
        while (items >> item) {
            // Items are "index:value"; a null value is an unused slot.
            std::string value = item.substr(item.find(':') + 1);
            if (value == "null")
                continue;
            out->freeListBlocks[(uint64_t)group * out->agblocks + std::stoull(value)] = true;
        }
    }
    return true;
}
