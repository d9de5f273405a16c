// Node operations in a shared folder where someone else plants files under the names an
// operation uses: a merge refuses before any rename, says which file stops it, and leaves
// every disk and every file elsewhere as it was. A planted file is never acted on.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// root (two disks: a monolithic sparse one, a split one) -> A, a leaf: the merge rewrites
// root/disk1.vmdk and root/disk2-s001.vmdk.
struct LeafUnderTwoDisks {
    NodeTestTree tree;
    CVEKNode* leaf = nullptr;
    std::string firstDisk;
    std::string secondDisk;

    LeafUnderTwoDisks() : tree(MonolithicAndSplitDisks())
    {
        leaf = AddChildNode(tree, tree.ui.root.get(), 0x41);
        firstDisk = tree.Folder("root/disk1.vmdk");
        secondDisk = tree.Folder("root/disk2-s001.vmdk");
        EXPECT_TRUE(PathExists(secondDisk)) << "the split disk's first extent";
        tree.ui.shown.clear();
    }

    // The merge was refused with the last of texts naming file; the tree, every disk and
    // every other file are as before, and no record of the change is left.
    void ExpectRefused(const std::vector<int>& texts, const std::string& file,
                       const std::map<std::wstring, std::vector<std::string>>& contents,
                       const std::map<std::string, std::string>& files) const
    {
        ASSERT_EQ(tree.ui.Texts(), texts);
        EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown.back().argument), file);
        EXPECT_EQ(TreeContents(*tree.ui.root), contents);
        EXPECT_EQ(tree.UserFiles(), files);
        ASSERT_EQ(tree.ui.root->children.size(), 1u);
        EXPECT_EQ(tree.ui.root->children[0].get(), leaf);
        for (const std::string& disk : {firstDisk, secondDisk}) {
            struct stat info;
            ASSERT_EQ(0, lstat(disk.c_str(), &info));
            EXPECT_TRUE(S_ISREG(info.st_mode)) << disk << " is still the parent's own file";
            EXPECT_FALSE(PathExists(disk + "_VEK_TEMP"));
            EXPECT_NE(0, lstat((disk + "_VEK_TEMP").c_str(), &info)) << "no link left either";
        }
        EXPECT_EQ(TreeRecords(tree.ui.dataFile), std::vector<std::string>());
    }
};

// A folder under the second disk's displaced name is no file of this user's changes (no
// record names it): the merge is refused before its question and any work, naming it, and
// leaves it alone.
TEST(NodePlantedFiles, FolderAtADisplacedNameStopsTheMergeBeforeAnyRename)
{
    LeafUnderTwoDisks family;
    NodeTestTree& tree = family.tree;
    ASSERT_NE(family.leaf, nullptr);
    const std::string planted = family.secondDisk + "_VEK_DEL";
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(planted + "/inside")));
    WriteFileText(planted + "/inside/note", "someone else's");
    const auto contents = TreeContents(*tree.ui.root);
    const auto files = tree.UserFiles();
    MergeIntoParentOperation(tree.ui, family.leaf);
    family.ExpectRefused({TEXT_FOREIGN_CHANGE_FILE}, planted, contents, files);
    EXPECT_EQ("someone else's", ReadFileText(planted + "/inside/note"));
    ASSERT_EQ(0, RunCommand("rm -r " + ShellQuote(planted)));
    EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
}

// A temporary swapped for a link to a private file elsewhere between the disk work and the
// commit: the file it points to keeps its bytes, mode and owner, and the parent's disk never
// becomes the link. As root the parent's disks belong to nobody and the victim to root, so
// following the link would have handed the victim to nobody.
TEST(NodePlantedFiles, TemporarySwappedForALinkIsNeverFollowed)
{
    LeafUnderTwoDisks family;
    NodeTestTree& tree = family.tree;
    ASSERT_NE(family.leaf, nullptr);
    const std::string victim = tree.Folder("elsewhere/private");
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(tree.Folder("elsewhere"))));
    WriteFileText(victim, "private bytes");
    ASSERT_EQ(0, chmod(victim.c_str(), 0600));
    for (const std::string& disk : {family.firstDisk, family.secondDisk}) {
        ASSERT_EQ(0, chmod(disk.c_str(), 0666));
        if (geteuid() == 0) {
            ASSERT_EQ(0, chown(disk.c_str(), 65534, 65534));
        }
    }
    struct stat victimBefore;
    ASSERT_EQ(0, stat(victim.c_str(), &victimBefore));
    const std::string temporary = family.firstDisk + "_VEK_TEMP";
    bool swapped = false;
    tree.ui.afterWorker = [&]() {
        if (swapped || !PathExists(temporary))
            return;
        swapped = true;
        ASSERT_EQ(0, unlink(temporary.c_str()));
        ASSERT_EQ(0, symlink(victim.c_str(), temporary.c_str()));
    };
    const auto contents = TreeContents(*tree.ui.root);
    const auto files = tree.UserFiles();
    MergeIntoParentOperation(tree.ui, family.leaf);
    EXPECT_TRUE(swapped);
    family.ExpectRefused({TEXT_ASK_MERGE, TEXT_TEMPORARY_SWAPPED}, temporary, contents, files);
    struct stat victimAfter;
    ASSERT_EQ(0, stat(victim.c_str(), &victimAfter));
    EXPECT_EQ(victimAfter.st_mode, victimBefore.st_mode);
    EXPECT_EQ(victimAfter.st_uid, victimBefore.st_uid);
    EXPECT_EQ(victimAfter.st_gid, victimBefore.st_gid);
    EXPECT_EQ("private bytes", ReadFileText(victim));
    EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
}

}  // namespace
