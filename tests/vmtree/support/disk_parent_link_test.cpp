// Changing the parent link of a node's child disk, headless: the question is a stand-in, the
// disks are made by qemu-img, and the result is judged by qemu-img's own view of the chain.
#include <sys/stat.h>
#include <unistd.h>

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

// Who could have put the link at the disk's name: another account owning the node's folder,
// anyone where the folder is open to everyone's writes, or only the user.
enum PLANTER { ANOTHER_ACCOUNT, ANYONE, ONLY_THE_USER };

struct SwappedDiskCase {
    const char* name;
    const char* subformat;
    PLANTER planter;
};

const SwappedDiskCase kSwappedDiskCases[] = {
    {"another account's link, embedded descriptor", "monolithicSparse", ANOTHER_ACCOUNT},
    {"another account's link, separate descriptor", "twoGbMaxExtentSparse", ANOTHER_ACCOUNT},
    {"a link in an open folder, embedded descriptor", "monolithicSparse", ANYONE},
    {"a link in an open folder, separate descriptor", "twoGbMaxExtentSparse", ANYONE},
    {"the user's link in the user's folder", "monolithicSparse", ONLY_THE_USER},
};

// What must not change in a file that is no file of the tree's.
struct FILE_STATE {
    std::vector<unsigned char> bytes;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool operator==(const FILE_STATE& other) const
    {
        return bytes == other.bytes && inode == other.inode && mode == other.mode &&
               owner == other.owner && group == other.group;
    }
};

FILE_STATE StateOf(const std::string& path)
{
    FILE_STATE state;
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    state.bytes = ReadFileBytes(path);
    state.inode = info.st_ino;
    state.mode = info.st_mode;
    state.owner = info.st_uid;
    state.group = info.st_gid;
    return state;
}

// The node's disk swapped for a link to a private child disk elsewhere: the edit refuses a
// link someone else could have put there, naming it, and the private disk keeps its bytes,
// inode, mode and owner; the user's own link is followed.
TEST(DiskParentLink, DiskSwappedForALinkToAPrivateDisk)
{
    for (const SwappedDiskCase& c : kSwappedDiskCases) {
        SCOPED_TRACE(c.name);
        if (c.planter == ANOTHER_ACCOUNT && geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        QemuLinkedChild tree(c.subformat);
        QemuLinkedChild elsewhere(c.subformat);
        const std::string link = tree.Child();
        const std::string victim = elsewhere.Child();
        ASSERT_EQ(chmod(elsewhere.Folder().c_str(), 0700), 0);
        ASSERT_EQ(rename(link.c_str(), (link + ".away").c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        if (c.planter == ANOTHER_ACCOUNT) {
            ASSERT_EQ(RunCommand("chown -R 65534:65534 " + ShellQuote(elsewhere.Folder())), 0);
            ASSERT_EQ(chown(tree.Folder().c_str(), 65534, 65534), 0);
            ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        } else if (c.planter == ANYONE) {
            ASSERT_EQ(chmod(tree.Folder().c_str(), 0777), 0);
        } else {
            ASSERT_EQ(chmod(tree.Folder().c_str(), 0700), 0);
        }
        const FILE_STATE before = StateOf(victim);
        const std::vector<std::vector<unsigned char>> elsewhereBefore = elsewhere.FolderBytes();
        ScriptedQuestion question;
        question.answer = L"../other.vmdk";

        PARENT_LINK_EDIT edit =
            EditDiskParentLink(L"child.vmdk", Utf8ToWide(tree.Folder()), question.Get());
        struct stat name;
        ASSERT_EQ(lstat(link.c_str(), &name), 0);
        EXPECT_TRUE(S_ISLNK(name.st_mode)) << "the link at the disk's name stays";
        if (c.planter == ONLY_THE_USER) {
            EXPECT_EQ(edit.messageText, -1);
            EXPECT_EQ(edit.result, 0);
            EXPECT_NE(ReadFileHead(victim, 4096).find("parentFileNameHint=\"../other.vmdk\""),
                      std::string::npos)
                << "written where the user's link leads";
            EXPECT_EQ(StateOf(victim).inode, before.inode);
            continue;
        }
        EXPECT_EQ(edit.messageText, TEXT_DISK_LINK_PLANTED);
        EXPECT_EQ(WideToUtf8(edit.argument), link);
        EXPECT_EQ(question.asked, 0) << "refused before anything is shown";
        EXPECT_TRUE(StateOf(victim) == before);
        EXPECT_TRUE(elsewhere.FolderBytes() == elsewhereBefore);
    }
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
