/*
 * Makes VMDK disks with qemu-img and qemu-io for tests and edits their descriptors in place.
 * EditDescriptor handles both a separate text descriptor and one embedded in a sparse extent after
 * its "KDMV" header; SetCid and StripChildDdbLines both go through it. QemuLinkedChild makes two
 * differently seeded disks and gives the second one the first one's content id. It then makes a
 * child over the first, writes a pattern into the child, and stores raw images of what the child
 * reads over either parent. A failing command is reported as a nonfatal test failure.
 */
#include "tests/support/qemu_child.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/byte_order.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const uint64_t kLinkedChildSectors = 8192;   // 4 MiB

bool IsDdbLineToStrip(const std::string& line)
{
    // rfind with position 0 is a prefix test, so any line whose key starts with these names is
    // matched.
    return line.rfind("ddb.geometry", 0) == 0 || line.rfind("ddb.adapterType", 0) == 0;
}

std::string WithoutDdbLines(const std::string& text)
{
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end is taken past the newline, so kept lines keep their line ends, and a last line
        // without one is still handled.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (!IsDdbLineToStrip(line)) kept += line;
        start = end;
    }
    return kept;
}

bool RunOk(const std::string& command)
{
    std::string output;
    int status = RunCommand(command, &output);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return status == 0;
}

// Rewrites the descriptor of vmdk with edit: a separate descriptor file whole, an embedded one
// within its area, which keeps its size.
void EditDescriptor(const std::string& vmdk, const std::function<std::string(const std::string&)>& edit)
{
    Bytes bytes = ReadFileBytes(vmdk);
    ASSERT_GT(bytes.size(), 4u);
    // A file that does not start with the magic is treated as a whole text descriptor and
    // rewritten entirely.
    if (std::string(bytes.begin(), bytes.begin() + 4) != "KDMV") {
        WriteFileText(vmdk, edit(std::string(bytes.begin(), bytes.end())));
        return;
    }
    ASSERT_GT(bytes.size(), 512u);
    // The little-endian value at byte 36 is taken as the area's size in sectors; for example, 20
    // gives 10240 bytes from byte 512.
    size_t areaBytes = (size_t)LoadLe64(bytes.data() + 36) * 512;
    ASSERT_GE(bytes.size(), 512 + areaBytes);
    std::string text(bytes.begin() + 512, bytes.begin() + 512 + areaBytes);
    // The area is padded with zero bytes, so the text ends at the first NUL.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    std::string edited = edit(text);
    // When the edited text does not fit, the assertion returns before anything is written.
    ASSERT_LE(edited.size(), areaBytes);
    // Zeroing first keeps a shorter text from leaving the tail of the old one behind.
    std::fill(bytes.begin() + 512, bytes.begin() + 512 + areaBytes, 0);
    std::copy(edited.begin(), edited.end(), bytes.begin() + 512);
    WriteFileBytes(vmdk, bytes);
}

// Gives a disk the content id cid (qemu writes it without leading zeros, so the line's
// length varies).
void SetCid(const std::string& vmdk, const std::string& cid)
{
    EditDescriptor(vmdk, [&cid](const std::string& text) {
        size_t start = text.find("\nCID=");
        if (start == std::string::npos) return text;
        size_t end = text.find('\n', start + 1);
        // The whole old value up to the line end is replaced, so "CID=fffffffe" can become a value
        // of any length.
        return text.substr(0, start + 5) + cid + text.substr(end);
    });
}

}  // namespace

void StripChildDdbLines(const std::string& vmdk)
{
    EditDescriptor(vmdk, WithoutDdbLines);
}

void MakeQemuChild(const std::string& backing, const std::string& child,
                   const std::string& subformat)
{
    // The backing path is stored as given, so a relative one such as "../base.vmdk" is resolved
    // from the child's folder.
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk -o subformat=" + subformat + " -b " +
                      ShellQuote(backing) + " -F vmdk " + ShellQuote(child)));
    StripChildDdbLines(child);
}

void QemuWritePattern(const std::string& vmdk, int pattern, const std::string& offset,
                      const std::string& length)
{
    ASSERT_TRUE(RunOk("qemu-io -f vmdk -c " +
                      ShellQuote("write -P " + std::to_string(pattern) + " " + offset + " " +
                                 length) +
                      " " + ShellQuote(vmdk)));
}

std::string QemuChainImages(const std::string& vmdk)
{
    std::string output;
    // An empty string means qemu-img failed.
    if (RunCommand("qemu-img info --backing-chain " + ShellQuote(vmdk), &output) != 0) return "";
    std::string images;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        // The path after "image: " of each image in the chain is kept, one per line, in the order
        // qemu-img prints them.
        if (line.rfind("image: ", 0) == 0) images += line.substr(7) + "\n";
        start = end + 1;
    }
    return images;
}

QemuLinkedChild::QemuLinkedChild(const std::string& subformat)
{
    RunOk("mkdir " + ShellQuote(Folder()));
    MakeDisk("base", 1);
    MakeDisk("other", 2);
    // A parent in place of another carries the content id the child was made against;
    // qemu, like VMware, reads a child only through such a parent.
    SetCid(Disk("other"), DescriptorCid(Disk("base")));
    MakeQemuChild("../base.vmdk", Child(), subformat);
    // The bytes from 64 KiB to 128 KiB of the child are written with 0x5a.
    QemuWritePattern(Child(), 0x5a, "64k", "64k");
    RunOk("qemu-img convert -f vmdk -O raw " + ShellQuote(Child()) + " " +
          ShellQuote(Expected("base")));
    // Other's data under the child's own block.
    RunOk("qemu-img convert -f vmdk -O raw " + ShellQuote(Disk("other")) + " " +
          ShellQuote(Expected("other")));
    // The result is the other disk's data with the child's written block laid over it.
    RunOk("qemu-io -f raw -c 'write -P 0x5a 64k 64k' " + ShellQuote(Expected("other")));
}

std::vector<std::vector<unsigned char>> QemuLinkedChild::FolderBytes() const
{
    std::vector<std::vector<unsigned char>> files;
    std::string names;
    RunCommand("ls " + ShellQuote(Folder()), &names);
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find('\n', start);
        if (end == std::string::npos) end = names.size();
        // Empty lines are skipped, and the files come in the order ls lists them.
        if (end > start) files.push_back(ReadFileBytes(Folder() + "/" + names.substr(start, end - start)));
        start = end + 1;
    }
    return files;
}

void QemuLinkedChild::MakeDisk(const std::string& name, uint32_t seed)
{
    WritePatternRaw(dir.File(name + ".raw"), kLinkedChildSectors, seed);
    QemuConvertRawToVmdk(dir.File(name + ".raw"), Disk(name), "monolithicSparse");
}
