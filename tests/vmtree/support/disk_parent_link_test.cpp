// Changing the parent link of a node's child disk, headless: the question is a stand-in, the
// disks are made by qemu-img, and the result is judged by qemu-img's own view of the chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/base/types.h"
#include "tests/support/qemu_child.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "vmtree/support/disk_parent_link.h"
#include "vmtree/support/wide_text.h"

namespace {

// A question that records what it was shown and answers with a fixed link (or cancels).
struct ScriptedQuestion {
    bool accept = true;
    std::wstring answer;
    int asked = 0;
    std::wstring shownPath, shownLink;

    PARENT_LINK_QUESTION Get()
    {
        return [this](const std::wstring& path, const std::wstring& link, std::wstring& newLink) {
            ++asked;
            shownPath = path;
            shownLink = link;
            if (accept) newLink = answer;
            return accept;
        };
    }
};

// qemu names a parent by the child's folder and the link as written.
void ExpectChain(const std::string& child, const std::string& parent)
{
    EXPECT_EQ(child + "\n" + parent + "\n", QemuChainImages(child));
}

void ExpectReads(const std::string& vmdk, const std::string& raw)
{
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(vmdk, raw, &output)) << output;
}

// The link is written, in either form, into an embedded and into a separate descriptor, and
// qemu follows it to the other disk.
TEST(DiskParentLink, RelinksToAnotherRealDisk)
{
    for (const char* subformat : {"monolithicSparse", "twoGbMaxExtentSparse"}) {
        for (bool absolute : {false, true}) {
            SCOPED_TRACE(std::string(subformat) + (absolute ? " absolute" : " relative"));
            QemuLinkedChild disks(subformat);
            ScriptedQuestion question;
            question.answer = absolute ? Utf8ToWide(disks.Disk("other")) : L"../other.vmdk";
            PARENT_LINK_EDIT edit =
                EditDiskParentLink(L"child.vmdk", Utf8ToWide(disks.Folder()), question.Get());
            EXPECT_EQ(0, edit.result);
            EXPECT_EQ(-1, edit.messageText);
            EXPECT_EQ(1, question.asked);
            EXPECT_EQ(Utf8ToWide(disks.Child()), question.shownPath);
            EXPECT_EQ(L"../base.vmdk", question.shownLink);
            ExpectChain(disks.Child(), absolute ? disks.Disk("other")
                                                : disks.Folder() + "/../other.vmdk");
            ExpectReads(disks.Child(), disks.Expected("other"));
            std::string descriptor = ReadFileHead(disks.Child(), 4096);
            EXPECT_NE(std::string::npos, descriptor.find("parentFileNameHint=\"" +
                                                         WideToUtf8(question.answer) + "\""));
        }
    }
}

// OK without editing writes the same link again: the chain and its contents stay.
TEST(DiskParentLink, UnchangedLinkIsWrittenAgain)
{
    QemuLinkedChild disks;
    ScriptedQuestion question;
    question.answer = L"../base.vmdk";
    PARENT_LINK_EDIT edit = EditDiskParentLink(Utf8ToWide(disks.Child()), L"/elsewhere", question.Get());
    EXPECT_EQ(0, edit.result);
    ExpectChain(disks.Child(), disks.dir.File("node/../base.vmdk"));
    ExpectReads(disks.Child(), disks.Expected("base"));
}

// A child whose parent was moved away still opens, and is pointed at the parent again.
TEST(DiskParentLink, RepairsTheLinkOfAMovedParent)
{
    QemuLinkedChild disks;
    ASSERT_EQ(0, RunCommand("mkdir " + ShellQuote(disks.dir.File("moved")) + " && mv " +
                            ShellQuote(disks.Disk("base")) + " " +
                            ShellQuote(disks.dir.File("moved/base.vmdk"))));
    ScriptedQuestion question;
    question.answer = L"../moved/base.vmdk";
    PARENT_LINK_EDIT edit = EditDiskParentLink(L"child.vmdk", Utf8ToWide(disks.Folder()), question.Get());
    EXPECT_EQ(0, edit.result);
    EXPECT_EQ(L"../base.vmdk", question.shownLink);
    ExpectReads(disks.Child(), disks.Expected("base"));
}

// Nothing is written when the user cancels, or when the link is refused before or by the
// library; each refusal names its error box.
TEST(DiskParentLink, RefusalsLeaveTheDiskAsItWas)
{
    QemuLinkedChild disks;
    WriteFileText(disks.dir.File("notes.vmdk"), "not a disk\n");
    struct Case {
        const char* name;
        bool accept;
        std::wstring answer;
        int result;
        int messageText;
    } cases[] = {
        {"cancel", false, L"../other.vmdk", 1, -1},
        {"empty", true, L"", DISK_ERR_ARGUMENT, TEXT_LINK_NOT_WRITABLE},
        {"invalid character", true, L"../other?.vmdk", DISK_ERR_ARGUMENT, TEXT_LINK_NOT_WRITABLE},
        {"double slash", true, L"..//other.vmdk", DISK_ERR_ARGUMENT, TEXT_LINK_NOT_WRITABLE},
        {"missing file", true, L"../none.vmdk", 0, TEXT_LINK_NOT_CHANGED},
        {"file that is no disk", true, L"../notes.vmdk", 0, TEXT_LINK_NOT_CHANGED},
        {"the disk itself", true, L"child.vmdk", 0, TEXT_LINK_NOT_CHANGED},
        {"blank at the end", true, L"../other.vmdk ", 0, TEXT_LINK_NOT_CHANGED},
    };
    const std::vector<std::vector<unsigned char>> before = disks.FolderBytes();
    for (const Case& c : cases) {
        ScriptedQuestion question;
        question.accept = c.accept;
        question.answer = c.answer;
        PARENT_LINK_EDIT edit = EditDiskParentLink(L"child.vmdk", Utf8ToWide(disks.Folder()), question.Get());
        if (c.messageText == TEXT_LINK_NOT_CHANGED)
            EXPECT_LT(edit.result, 0) << c.name;   // the library's own code
        else
            EXPECT_EQ(c.result, edit.result) << c.name;
        EXPECT_EQ(c.messageText, edit.messageText) << c.name;
        EXPECT_EQ(L"", edit.argument) << c.name;
        EXPECT_TRUE(before == disks.FolderBytes()) << c.name;
    }
    ExpectChain(disks.Child(), disks.dir.File("node/../base.vmdk"));
}

// Disks that have no link to change: nothing is asked.
TEST(DiskParentLink, DisksWithoutALink)
{
    QemuLinkedChild disks;
    WritePatternRaw(disks.dir.File("raw.img"), 64, 3);
    WriteFileText(disks.dir.File("raw.ktr"), "KTR 0 64 255 63 512");
    struct Case {
        const char* name;
        std::string path;
        bool failed;      // the library's error code
        int result;       // otherwise
        int messageText;
        bool argument;
    } cases[] = {
        {"base disk", disks.Disk("base"), false, 1, -1, false},
        {"missing disk", disks.dir.File("none.vmdk"), true, 0, TEXT_DISK_NOT_VMDK, true},
        {"another kind of disk", disks.dir.File("raw.img"), false, 0, TEXT_DISK_NOT_VMDK, true},
    };
    for (const Case& c : cases) {
        ScriptedQuestion question;
        PARENT_LINK_EDIT edit = EditDiskParentLink(Utf8ToWide(c.path), L"/", question.Get());
        if (c.failed)
            EXPECT_LT(edit.result, 0) << c.name;
        else
            EXPECT_EQ(c.result, edit.result) << c.name;
        EXPECT_EQ(c.messageText, edit.messageText) << c.name;
        EXPECT_EQ(c.argument ? Utf8ToWide(c.path) : L"", edit.argument) << c.name;
        EXPECT_EQ(0, question.asked) << c.name;
    }
}

// The writer refuses an unwritable link itself, whoever calls it.
TEST(DiskParentLink, WriterRefusesUnwritableLinks)
{
    QemuLinkedChild disks;
    const std::vector<unsigned char> before = ReadFileBytes(disks.Child());
    CDiskImage image;
    ASSERT_EQ(DISK_OK, OpenDiskImageEx(image, Utf8ToWide(disks.Child()), false, VMDK_PARENT_OPTIONAL));
    EXPECT_EQ(DISK_ERR_ARGUMENT, WriteParentLink(image, Utf8ToWide(disks.Child()), L""));
    EXPECT_EQ(DISK_ERR_ARGUMENT, WriteParentLink(image, Utf8ToWide(disks.Child()), L"a|b.vmdk"));
    image.Close();
    EXPECT_TRUE(before == ReadFileBytes(disks.Child()));
}

}  // namespace
