// The files a change lists as made before its commit, in its record and at the look: each
// made file's identity is read and written with the record (a record of an earlier version,
// without them, still reads), and a look that undoes the change removes only a file whose
// identity the record holds and that the name still holds, or an empty one made since the
// record. A file another run made under the same name stays, for a merge's temporaries as
// for create child's new files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/durable/file_identity.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

const char kRecordStart[] = "VEK change record 1\ntitle 1\nA\ntree 2 7 8\n/t\nsince 5\n";

TEST(MadeFilesRecord, IdentitiesReadBackAndEarlierRecordsStillRead)
{
    const struct {
        const char* name;
        std::string made;   // the record's made lines
        bool reads;
        std::vector<u64> inodes;   // of madeWere as read
    } cases[] = {
        {"identities", "made 2\n/a\nfile 1 2 3 4\nmade 2\n/b\nfile 0 0 0 0\nend 0 0 2\n", true,
         {2, 0}},
        {"a record of an earlier version", "made 2\n/a\nmade 2\n/b\nend 0 0 2\n", true, {}},
        {"one identity missing", "made 2\n/a\nfile 1 2 3 4\nmade 2\n/b\nend 0 0 2\n", false, {}},
        {"the first one missing", "made 2\n/a\nmade 2\n/b\nfile 1 2 3 4\nend 0 0 2\n", false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHANGE_RECORD_TEXT read;
        ASSERT_EQ(ParseChangeRecord(kRecordStart + c.made, &read), c.reads);
        if (!c.reads)
            continue;
        EXPECT_EQ(read.made, (std::vector<std::string>{"/a", "/b"}));
        std::vector<u64> inodes;
        for (const FILE_IDENTITY& identity : read.madeWere)
            inodes.push_back(identity.inode);
        EXPECT_EQ(inodes, c.inodes);
        // Written back, every made file has its identity line ("not made yet" when it had none).
        CHANGE_RECORD_TEXT again;
        ASSERT_TRUE(ParseChangeRecord(FormatChangeRecord(read), &again));
        ASSERT_EQ(again.madeWere.size(), 2u);
        EXPECT_EQ(again.madeWere[0].inode, c.inodes.empty() ? 0u : c.inodes[0]);
    }
}

// The record text without the identity lines of its made files, as an earlier version wrote it.
std::string WithoutMadeIdentities(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const bool made = text.compare(at, 5, "made ") == 0;
        size_t end = text.find('\n', at) + 1;
        if (made)
            end = text.find('\n', end) + 1;   // and its path
        out += text.substr(at, end - at);
        at = end;
        if (made && text.compare(at, 5, "file ") == 0)
            at = text.find('\n', at) + 1;
    }
    return out;
}

// What is under the made name when the look comes, and whether the record got its identity.
struct MadeCase {
    const char* name;
    // Makes the file at path; returns its identity as the run recorded it (or none).
    std::function<FILE_IDENTITY(const std::string& path)> make;
    bool earlierVersion;   // the record has no identity lines
    bool removed;
    bool changed;          // create child's look takes the file for one changed since
};

FILE_IDENTITY MadeThenWritten(const std::string& path)
{
    WriteFileText(path, "");
    const FILE_IDENTITY made = IdentityOf(path);
    WriteFileText(path, "data written after the record got the file");
    return made;
}

const MadeCase kMadeCases[] = {
    {"made and recorded, then written", MadeThenWritten, false, true, false},
    {"made, cut before it was recorded",
     [](const std::string& path) {
         WriteFileText(path, "");
         return FILE_IDENTITY();
     },
     false, true, false},
    {"another run's file, never recorded",
     [](const std::string& path) {
         WriteFileText(path, "another run's data");
         return FILE_IDENTITY();
     },
     false, false, false},
    {"recorded, then replaced by another run's file",
     [](const std::string& path) {
         const FILE_IDENTITY made = MadeThenWritten(path);
         // Kept under a second name meanwhile: the new file cannot get its inode number.
         const std::string old = path + ".old";
         EXPECT_EQ(rename(path.c_str(), old.c_str()), 0);
         WriteFileText(path, "another run's data");
         EXPECT_EQ(unlink(old.c_str()), 0);
         return made;
     },
     false, false, true},
    {"made and recorded by an earlier version", MadeThenWritten, true, false, false},
};

// The record of a change cut short: first written before the run made anything, then with
// the identities record says the run got for its files (record makes them); in an earlier
// version's form when told.
void LeaveRecord(const std::wstring& dataFile, CHANGE_RECORD_TEXT marker,
                 const std::function<void(CHANGE_RECORD_TEXT*)>& record, bool earlierVersion)
{
    std::wstring path;
    std::wstring folder;
    std::string problem;
    ASSERT_TRUE(CreateChangeRecord(dataFile, &marker, &path, &folder, &problem)) << problem;
    record(&marker);
    const std::string text = FormatChangeRecord(marker);
    WriteFileText(WideToUtf8(path), earlierVersion ? WithoutMadeIdentities(text) : text);
    CHANGE_RECORD_TEXT written;
    ASSERT_TRUE(ReadChangeRecord(path, &written));
    ASSERT_EQ(written.madeWere.size(), earlierVersion ? 0u : written.made.size());
}

TEST(MadeFilesLook, MergeNotBegunRemovesOnlyTheTemporariesItMade)
{
    for (const MadeCase& c : kMadeCases) {
        SCOPED_TRACE(c.name);
        RootAndChild family;
        ScriptedNodeUi& ui = family.tree.ui;
        ASSERT_TRUE(ui.SaveData());
        const std::string temporary = family.RootFile("disk1.vmdk_VEK_TEMP");
        CHANGE_RECORD_TEXT marker;
        marker.title = family.a->title;
        marker.operation = COMMIT_OPERATION_MERGE;
        marker.committing = false;
        marker.made = {temporary};
        LeaveRecord(
            ui.dataFile, marker,
            [&](CHANGE_RECORD_TEXT* recorded) { recorded->madeWere = {c.make(temporary)}; },
            c.earlierVersion);

        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_TRUE(ui.Texts().empty());
        EXPECT_TRUE(family.Marker().empty()) << "the merge is undone";
        EXPECT_EQ(PathExists(temporary), !c.removed);
        EXPECT_EQ(ui.root->children.size(), 1u) << "A stays in the tree";
    }
}

TEST(MadeFilesLook, CreateNotSavedRemovesOnlyTheFilesItMade)
{
    for (const MadeCase& c : kMadeCases) {
        if (c.earlierVersion)
            continue;   // create child's files to remove always had their identities
        SCOPED_TRACE(c.name);
        RootAndChild family;
        ScriptedNodeUi& ui = family.tree.ui;
        ASSERT_TRUE(ui.SaveData());
        const std::string folder = family.tree.Folder("child");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string vmx = folder + "/vm.vmx";
        const std::string disk = folder + "/disk.vmdk";
        CHANGE_RECORD_TEXT marker;
        marker.title = ui.root->title;
        marker.operation = COMMIT_OPERATION_CREATE;
        marker.nodeVmx = vmx;
        marker.removals = {vmx, disk};
        LeaveRecord(
            ui.dataFile, marker,
            [&](CHANGE_RECORD_TEXT* recorded) {
                recorded->removalsWere = {MadeThenWritten(vmx), c.make(disk)};
            },
            false);

        EXPECT_TRUE(LookAtTreeRecords(ui));
        if (c.changed) {
            EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_COMMIT_FILE_CHANGED});
            EXPECT_FALSE(family.Marker().empty()) << "kept for a later look";
            EXPECT_TRUE(PathExists(vmx));
        } else {
            EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_CREATE_UNDONE});
            EXPECT_TRUE(family.Marker().empty());
            EXPECT_FALSE(PathExists(vmx)) << "the .vmx it made goes";
        }
        EXPECT_EQ(PathExists(disk), !c.removed);
    }
}

}  // namespace
