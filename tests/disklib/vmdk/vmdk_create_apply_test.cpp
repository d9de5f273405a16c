// Descriptor changes of open disks: embedded and separate descriptors, the parent path of a
// child changed as the application does, and changes refused with the file left unchanged.
#include <string>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/vmdk/descriptor_change.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

class OpenDisk {
public:
    explicit OpenDisk(const std::string& path) : disk(VmdkDiskAlloc())
    {
        VmdkDiskInit(disk);
        result = VmdkOpenFile(disk, path.c_str(), false, VMDK_PARENT_REQUIRED);
    }
    ~OpenDisk()
    {
        VmdkClose(disk);
        MemFree(disk);
    }
    VMDK_DISK* disk;
    int result;
};

class Change {
public:
    Change() : change(VmdkChangeParamAlloc()) {}
    ~Change() { MemFree(change); }
    void SetText(VMDK_CHANGE_TEXT* key, const std::string& value, bool remove = false)
    {
        keep.push_back(value);
        key->set = 1;
        key->remove = remove;
        key->value = {keep.back().c_str(), (u32)keep.back().size()};
    }
    VMWARE_VMDK_CHANGE_PARAM* change;
    std::vector<std::string> keep = std::vector<std::string>();

private:
    Change(const Change&) = delete;
};

int Apply(OpenDisk* open, Change* change)
{
    const VMDK_DESCRIPTOR* descriptor = VmdkGetDescriptor(open->disk);
    change->change->extentCount = descriptor->extentCount;
    return VmdkApplyChanges(open->disk, change->change, descriptor->textEncoding,
                            descriptor->textEncoding);
}

TEST(VmdkApplyChanges, EmbeddedDescriptorRewrittenInItsArea)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 2);
    std::string path = dir.File("m.vmdk");
    ASSERT_EQ(CreateVmdkFromRaw(raw, path, VmdkLayoutNamed("monolithicSparse")), DISK_OK);
    std::vector<unsigned char> before = ReadFileBytes(path);
    {
        OpenDisk open(path);
        ASSERT_EQ(open.result, DISK_OK);
        Change change;
        change.SetText(&change.change->cid, "01234567");
        ASSERT_EQ(Apply(&open, &change), DISK_OK);
        std::string cid(VmdkGetDescriptor(open.disk)->cid.data,
                        VmdkGetDescriptor(open.disk)->cid.length);
        EXPECT_EQ(cid, "01234567");
    }
    std::vector<unsigned char> after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    // Only the 20-sector area at byte 512 changed; after the text it is all zeros.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 512, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 512 + 10240, before.end(), after.begin() + 512 + 10240));
    std::string area(after.begin() + 512, after.begin() + 512 + 10240);
    size_t end = area.find('\0');
    EXPECT_NE(area.find("CID=01234567"), std::string::npos);
    EXPECT_EQ(area.find_first_not_of('\0', end), std::string::npos);
    EXPECT_EQ(QemuInfoValue(path, "cid"), std::to_string(0x01234567));
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(path, raw, &output)) << output;
}

TEST(VmdkApplyChanges, SeparateDescriptorReplacedAndDiskReopened)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 2);
    std::string path = dir.File("s.vmdk");
    ASSERT_EQ(CreateVmdkFromRaw(raw, path, VmdkLayoutNamed("twoGbMaxExtentSparse")), DISK_OK);
    OpenDisk open(path);
    ASSERT_EQ(open.result, DISK_OK);
    Change change;
    change.change->descriptorPath = path.c_str();
    change.SetText(&change.change->cid, "0badcafe");
    ASSERT_EQ(Apply(&open, &change), DISK_OK);
    EXPECT_EQ(QemuInfoValue(path, "cid"), std::to_string(0x0badcafe));
    EXPECT_TRUE(FilesContaining(dir.Path(), "_VEK_TEMP").empty());
    char sector[512];
    EXPECT_EQ(VmdkRead(open.disk, 0, 512, sector), DISK_OK);
}

// The application's use: a child's parent moved, its link changed to the new place.
TEST(VmdkApplyChanges, ChildLinkedToAMovedParent)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 2);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("g.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("g.vmdk"), dir.File("c.vmdk")), DISK_OK);
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("moved")) + " && mv " +
                         ShellQuote(dir.File("g.vmdk")) + " " + ShellQuote(dir.File("moved/"))),
              0);
    {
        OpenDisk broken(dir.File("c.vmdk"));
        EXPECT_NE(broken.result, DISK_OK);
    }
    VMDK_DISK* disk = VmdkDiskAlloc();
    VmdkDiskInit(disk);
    ASSERT_EQ(VmdkOpenFile(disk, dir.File("c.vmdk").c_str(), false, VMDK_PARENT_OPTIONAL),
              DISK_OK);
    Change change;
    change.SetText(&change.change->parentFileNameHint, "moved/g.vmdk");
    change.change->extentCount = VmdkGetDescriptor(disk)->extentCount;
    ASSERT_EQ(VmdkApplyChanges(disk, change.change, TEXT_ENC_UTF8, TEXT_ENC_UTF8), DISK_OK);
    VmdkClose(disk);
    MemFree(disk);
    EXPECT_EQ(QemuInfoValue(dir.File("c.vmdk"), "backing-filename"), "moved/g.vmdk");
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(dir.File("c.vmdk"), raw, &output)) << output;
}

// Each refused change leaves every file as it was and the disk open.
TEST(VmdkApplyChanges, RefusedChangesLeaveTheFileUnchanged)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 2);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("m.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("f.vmdk"), VmdkLayoutNamed("monolithicFlat")),
              DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("m.vmdk"), dir.File("small.vmdk")), DISK_OK);
    // A descriptor area of one sector.
    ASSERT_EQ(RunCommand("printf '\\001' | dd of=" + ShellQuote(dir.File("small.vmdk")) +
                         " bs=1 seek=36 count=1 conv=notrunc status=none"),
              0);
    std::string flatExtent = dir.File("f-flat.vmdk");
    struct Case {
        const char* what;
        const char* disk;
        int expected;
        void (*fill)(Change*, const std::string&, const std::string&);
    } cases[] = {
        {"CID removed: does not parse", "m.vmdk", DISK_ERR_FORMAT,
         [](Change* c, const std::string&, const std::string&) {
             c->SetText(&c->change->cid, "", true);
         }},
        {"separate descriptor: CID removed", "f.vmdk", DISK_ERR_FORMAT,
         [](Change* c, const std::string& path, const std::string&) {
             c->change->descriptorPath = c->keep.emplace_back(path).c_str();
             c->SetText(&c->change->cid, "", true);
         }},
        {"separate descriptor without a path", "f.vmdk", DISK_ERR_ARGUMENT,
         [](Change* c, const std::string&, const std::string&) {
             c->SetText(&c->change->cid, "00000001");
         }},
        {"descriptor path is the flat extent", "f.vmdk", DISK_ERR_ARGUMENT,
         [](Change* c, const std::string&, const std::string& extent) {
             c->change->descriptorPath = c->keep.emplace_back(extent).c_str();
             c->SetText(&c->change->cid, "00000001");
         }},
        {"text longer than its area", "small.vmdk", DISK_ERR_FORMAT,
         [](Change* c, const std::string&, const std::string&) {
             // The link it has now, spelled long: only the length of the text is wrong.
             std::string hint;
             while (hint.size() < 700)
                 hint += "./";
             c->SetText(&c->change->parentFileNameHint, hint + "m.vmdk");
         }},
    };
    for (const Case& c : cases) {
        std::string path = dir.File(c.disk);
        auto before = FolderDigests(dir.Path());
        OpenDisk open(path);
        ASSERT_EQ(open.result, DISK_OK) << c.what;
        Change change;
        change.keep.reserve(8);
        c.fill(&change, path, flatExtent);
        EXPECT_EQ(Apply(&open, &change), c.expected) << c.what;
        EXPECT_TRUE(FolderDigests(dir.Path()) == before) << c.what;
        char sector[512];
        EXPECT_EQ(VmdkRead(open.disk, 0, 512, sector), DISK_OK) << c.what;
    }
}

// A chain g <- child of each layout whose descriptor gets a new parent link: monolithic (an
// embedded descriptor) and split (a descriptor file of its own).
struct LinkedChild {
    LinkedChild(TempDir* dir, const char* layout, const char* name)
    {
        raw = dir->File("src.img");
        WritePatternRaw(raw, 3000, 5);
        std::string base = std::string(name) + "-g.vmdk";
        EXPECT_EQ(CreateVmdkFromRaw(raw, dir->File(base), VmdkLayoutNamed(layout)), DISK_OK);
        path = dir->File(std::string(name) + ".vmdk");
        EXPECT_EQ(CreateChildOf(dir->File(base), path), DISK_OK);
        parent = dir->File(base);
    }
    std::string raw;
    std::string parent;
    std::string path;
};

// What opening the file as an image answers: the error a link to it is refused with.
int OpenError(const std::string& path)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    int result = ImageOpenByPath(&handle, path.c_str(), true);
    if (result == DISK_OK)
        ImageClose(&handle);
    return result;
}

int ApplyLink(VMDK_DISK* disk, const std::string& path, const std::string& hint)
{
    Change change;
    change.keep.reserve(8);   // the change's views point into the kept strings
    change.change->descriptorPath = path.c_str();
    change.SetText(&change.change->cid, "0000abcd");
    change.SetText(&change.change->parentFileNameHint, hint);
    change.change->extentCount = VmdkGetDescriptor(disk)->extentCount;
    return VmdkApplyChanges(disk, change.change, TEXT_ENC_UTF8, TEXT_ENC_UTF8);
}

// Links the disk could not follow are refused before anything is written: a link to the disk
// itself (under any spelling), to one of its extents, a link that is empty, too long or not a
// valid path, a new link to a file that does not open as a disk, and one whose chain comes back
// through the disk. Every file stays byte for byte as it was and the disk stays open.
TEST(VmdkApplyChanges, LinksThatLeaveTheDiskUnopenableAreRefused)
{
    TempDir dir;
    LinkedChild mono(&dir, "monolithicSparse", "mono");
    LinkedChild split(&dir, "twoGbMaxExtentSparse", "split");
    std::string folder = dir.Path().substr(dir.Path().rfind('/') + 1);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) +
                         " && ln mono.vmdk mono-alias.vmdk && ln split.vmdk split-alias.vmdk"),
              0);
    WriteFileText(dir.File("text.vmdk"), "not a disk\n");
    // Children of the two disks: linking a disk to its own child closes a loop.
    ASSERT_EQ(CreateChildOf(mono.path, dir.File("mono-child.vmdk")), DISK_OK);
    ASSERT_EQ(CreateChildOf(split.path, dir.File("split-child.vmdk")), DISK_OK);
    struct Case {
        const char* what;
        std::string hint;
        int expected;
    };
    ASSERT_EQ(OpenError(dir.File("missing.vmdk")), DISK_ERR_OPEN);
    ASSERT_NE(OpenError(dir.File("text.vmdk")), DISK_OK);
    for (const LinkedChild* disk : {&mono, &split}) {
        std::string name = disk->path.substr(disk->path.rfind('/') + 1);
        std::string stem = name.substr(0, name.size() - 5);
        std::vector<Case> cases = {
            {"itself", name, DISK_ERR_FORMAT},
            {"itself by its absolute path", disk->path, DISK_ERR_FORMAT},
            {"itself through its folder", "../" + folder + "/./" + name, DISK_ERR_FORMAT},
            {"itself under another name", stem + "-alias.vmdk", DISK_ERR_FORMAT},
            {"empty", "", DISK_ERR_FORMAT},
            {"blanks", "  ", DISK_ERR_FORMAT},
            {"longer than a path may be", std::string(5000, 'h'), DISK_ERR_FORMAT},
            {"not a valid path", "a//" + name, DISK_ERR_FORMAT},
            {"missing", "missing.vmdk", OpenError(dir.File("missing.vmdk"))},
            {"not a disk", "text.vmdk", OpenError(dir.File("text.vmdk"))},
            {"its own child", stem + "-child.vmdk", DISK_ERR_FORMAT},
        };
        if (disk == &split)
            cases.push_back({"one of its extents", "split-s001.vmdk", DISK_ERR_FORMAT});
        for (const Case& c : cases) {
            auto before = FolderDigests(dir.Path());
            VMDK_DISK* open = VmdkDiskAlloc();
            VmdkDiskInit(open);
            ASSERT_EQ(VmdkOpenFile(open, disk->path.c_str(), false, VMDK_PARENT_REQUIRED),
                      DISK_OK);
            EXPECT_EQ(ApplyLink(open, disk->path, c.hint), c.expected) << name << ": " << c.what;
            char sector[512];
            EXPECT_EQ(VmdkRead(open, 0, 512, sector), DISK_OK) << name << ": " << c.what;
            VmdkClose(open);
            MemFree(open);
            EXPECT_TRUE(FolderDigests(dir.Path()) == before) << name << ": " << c.what;
        }
        std::string output;
        EXPECT_TRUE(QemuCompareWithRaw(disk->path, disk->raw, &output)) << output;
    }
}

// The link the disk has is written again as it stands even while its parent is missing (the
// change is about something else); a new link to a disk that opens is taken.
TEST(VmdkApplyChanges, UnchangedLinkKeptWhileItsParentIsMissing)
{
    TempDir dir;
    LinkedChild mono(&dir, "monolithicSparse", "mono");
    LinkedChild split(&dir, "twoGbMaxExtentSparse", "split");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("away"))), 0);
    for (const LinkedChild* disk : {&mono, &split}) {
        std::string parentName = disk->parent.substr(disk->parent.rfind('/') + 1);
        std::string away = dir.File("away/" + parentName);
        ASSERT_EQ(RunCommand("mv " + ShellQuote(disk->parent) + " " + ShellQuote(away)), 0);
        // Split parents leave their extents behind: only the descriptor is missing.
        VMDK_DISK* open = VmdkDiskAlloc();
        VmdkDiskInit(open);
        ASSERT_EQ(VmdkOpenFile(open, disk->path.c_str(), false, VMDK_PARENT_OPTIONAL), DISK_OK);
        EXPECT_EQ(ApplyLink(open, disk->path, parentName), DISK_OK) << disk->path;
        EXPECT_EQ(DescriptorCid(disk->path), "0000abcd") << disk->path;
        // Another spelling of the same link is the same link.
        EXPECT_EQ(ApplyLink(open, disk->path, "./" + parentName), DISK_OK) << disk->path;
        EXPECT_NE(ReadFileText(disk->path).find("parentFileNameHint=\"./" + parentName),
                  std::string::npos);
        EXPECT_EQ(ApplyLink(open, disk->path, "elsewhere.vmdk"),
                  OpenError(dir.File("elsewhere.vmdk")))
            << disk->path;
        VmdkClose(open);
        MemFree(open);
        ASSERT_EQ(RunCommand("mv " + ShellQuote(away) + " " + ShellQuote(disk->parent)), 0);
        std::string output;
        EXPECT_TRUE(QemuCompareWithRaw(disk->path, disk->raw, &output)) << output;
    }
}

} // namespace
