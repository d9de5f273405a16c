// Child disks made by qemu-img, the way another program writes them, made acceptable to this
// program's child rule, and qemu's own view of a chain.
#ifndef TESTS_SUPPORT_QEMU_CHILD_H
#define TESTS_SUPPORT_QEMU_CHILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// qemu writes geometry and adapter lines into a child's descriptor, which a child made by
// this program never carries and the disk library refuses; they go. An embedded descriptor
// keeps the size of its area; a separate descriptor file is written again.
void StripChildDdbLines(const std::string& vmdk);

// qemu-img create of a VMDK child at child (subformat as qemu names it) whose parent link is
// the text backing (taken against the child's folder when relative), then stripped as above.
// Aborts the test on failure.
void MakeQemuChild(const std::string& backing, const std::string& child,
                   const std::string& subformat = "monolithicSparse");

// qemu-io -c 'write -P pattern offset length' on a VMDK image (its parent opened too).
void QemuWritePattern(const std::string& vmdk, int pattern, const std::string& offset,
                      const std::string& length);

// The files of a chain as qemu-img info --backing-chain reports them, from the image down,
// one "image: <path>" value per line; "" when qemu fails.
std::string QemuChainImages(const std::string& vmdk);

// A node's child disk made by qemu-img in a temporary folder: base.vmdk and other.vmdk (4 MiB,
// different contents, the same content id, so either can stand as the child's parent) beside
// the node's folder "node", which holds child.vmdk linked to "../base.vmdk" with a block of its
// own written. expected_base.raw and expected_other.raw hold what the child must read through
// either parent.
class QemuLinkedChild {
public:
    explicit QemuLinkedChild(const std::string& subformat = "monolithicSparse");

    std::string Folder() const { return dir.File("node"); }
    std::string Child() const { return Folder() + "/child.vmdk"; }
    std::string Disk(const std::string& name) const { return dir.File(name + ".vmdk"); }
    std::string Expected(const std::string& parent) const
    {
        return dir.File("expected_" + parent + ".raw");
    }
    // Every file of the node's folder, read whole, in name order.
    std::vector<std::vector<unsigned char>> FolderBytes() const;

    TempDir dir;

private:
    void MakeDisk(const std::string& name, uint32_t seed);
};

#endif
