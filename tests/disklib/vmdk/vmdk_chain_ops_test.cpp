// Chain operations on library-made chains g <- p <- c with writes in every layer (one grain
// written half in p and half in c): after a commit qemu-img must read the result as expected;
// after a rollback or a cancel every original file is unchanged and no temporary remains.
#include <string>

#include <gtest/gtest.h>

#include "disklib/base/file_replace.h"
#include "disklib/vmdk/vmdk_chain.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

// 66000 sectors is 515 whole grains of 128 sectors plus 80 more, so the disk ends in a partial
// grain that the write at the last sector (65999) reaches.
const uint32_t kSectors = 66000;
// One grain in bytes: 128 sectors of 512.
const uint64_t kGrain = 65536;

// Builds the suffix view handed to every commit in this file, with its length counted by strlen so
// it always matches the constant.
TEXT_VIEW Suffix()
{
    TEXT_VIEW view = {FILE_REPLACE_DELETE_SUFFIX, (u32)strlen(FILE_REPLACE_DELETE_SUFFIX)};
    return view;
}

// Stops after `allowed` calls; counts them.
struct StopAfter {
    // How many progress calls may return true before the next one cancels.
    int allowed;
    // Calls made so far; each test starts it at 0.
    int calls;
};

// Progress callback that counts every call, even after it has asked to stop. It returns true while
// the count before the increment is below `allowed`: with allowed 2 the first two calls return
// true and the third returns false; with allowed 0 the very first call returns false.
bool CountingProgress(u64, u64, void* user)
{
    StopAfter* stop = static_cast<StopAfter*>(user);
    return stop->calls++ < stop->allowed;
}

class Chain {
public:
    // Builds g <- p <- c in a fresh folder from a pattern of kSectors sectors, with each layer's
    // expected raw content kept beside it, then records a digest of every file so rollbacks can be
    // checked against it.
    explicit Chain(const char* baseLayout)
    {
        std::string raw = dir.File("src.img");
        WritePatternRaw(raw, kSectors, 11);
        expectedG = dir.File("expected_g.raw");
        expectedP = dir.File("expected_p.raw");
        expectedC = dir.File("expected_c.raw");
        // The raw source is g's expected content, copied before the source is removed.
        CopyFileForTest(raw, expectedG);
        EXPECT_EQ(CreateVmdkFromRaw(raw, G(), VmdkLayoutNamed(baseLayout)), DISK_OK);
        // Removes the source raw and src.ktr before the digests are taken, so neither is among the
        // files later compared.
        EXPECT_EQ(RunCommand("rm " + ShellQuote(raw) + " " + ShellQuote(dir.File("src.ktr"))), 0);
        EXPECT_EQ(CreateChildOf(G(), P()), DISK_OK);
        // WriteThrough is given the expected file as well, so expectedP follows every write made
        // into p.
        CopyFileForTest(expectedG, expectedP);
        WriteThrough(P(), 10 * kGrain, TestBytes(32768, 1), expectedP);        // half a grain
        // Sectors 65500 to 65599 cross sector 65536, the boundary after 512 grains of 128 sectors.
        WriteThrough(P(), 65500 * 512ull, TestBytes(100 * 512, 2), expectedP);  // two tables
        EXPECT_EQ(CreateChildOf(P(), C()), DISK_OK);
        CopyFileForTest(expectedP, expectedC);
        // Bytes 688128 to 720895 are the second half of grain 10, whose first half p holds;
        // reading c needs both layers.
        WriteThrough(C(), 10 * kGrain + 32768, TestBytes(32768, 3), expectedC);  // other half
        WriteThrough(C(), 20 * kGrain + 512, TestBytes(4096, 4), expectedC);
        WriteThrough(C(), (kSectors - 1) * 512ull, TestBytes(512, 5), expectedC);
        // qemu-img must agree with expectedC before the digests become the reference.
        Expect(C(), expectedC);
        // Taken last, after every write, so it holds the finished chain.
        before = FolderDigests(dir.Path());
    }

    std::string G() const { return dir.File("g.vmdk"); }
    std::string P() const { return dir.File("p.vmdk"); }
    std::string C() const { return dir.File("c.vmdk"); }

    static void Expect(const std::string& vmdk, const std::string& raw)
    {
        std::string output;
        EXPECT_TRUE(QemuCompareWithRaw(vmdk, raw, &output)) << vmdk << ": " << output;
    }

    // The map comparison also fails on any file that was added or removed, not only on one that
    // changed.
    void ExpectUntouched() const
    {
        EXPECT_TRUE(FolderDigests(dir.Path()) == before);
        EXPECT_TRUE(FilesContaining(dir.Path(), "_VEK_TEMP").empty());
    }

    // The files in use are as they were, whatever temporaries stand beside them.
    void ExpectOriginalsUnchanged() const
    {
        // Indexing with operator[] inserts an empty digest for an original that is gone, so a
        // deleted file fails too; extra files are ignored.
        auto now = FolderDigests(dir.Path());
        for (const auto& file : before)
            EXPECT_EQ(now[file.first], file.second) << file.first;
    }

    // After a commit no name may contain either marker.
    void ExpectNoLeftovers() const
    {
        EXPECT_TRUE(FilesContaining(dir.Path(), "_VEK_").empty());
        EXPECT_TRUE(FilesContaining(dir.Path(), "_temp").empty());
    }

    TempDir dir;
    std::string expectedG, expectedP, expectedC;
    // File name to digest; public so that tests which add files to the folder can take it again.
    std::map<std::string, std::string> before;
};

// The parameter is the layout name of the base disk g.
class ChainOps : public ::testing::TestWithParam<const char*> {};

TEST_P(ChainOps, MakeIndependent)
{
    Chain chain(GetParam());
    VMDK_FILE_SET set;
    // The third progress call cancels the operation partway.
    StopAfter cancel = {2, 0};
    EXPECT_EQ(VmdkMakeIndependent(chain.C().c_str(), chain.P().c_str(), &set, CountingProgress,
                                  &cancel),
              DISK_CANCELLED);
    // Rollback after a cancel must leave the folder as it was before the call.
    EXPECT_EQ(VmdkFileSetRollback(&set), DISK_OK);
    chain.ExpectUntouched();

    // Even a completed run only stages its files: rolling it back leaves the folder untouched.
    ASSERT_EQ(VmdkMakeIndependent(chain.C().c_str(), chain.P().c_str(), &set, NULL, NULL),
              DISK_OK);
    EXPECT_EQ(VmdkFileSetRollback(&set), DISK_OK);
    chain.ExpectUntouched();

    // Read before the commit to show that making c independent keeps its own cid.
    std::string cid = QemuInfoValue(chain.C(), "cid");
    ASSERT_EQ(VmdkMakeIndependent(chain.C().c_str(), chain.P().c_str(), &set, NULL, NULL),
              DISK_OK);
    TEXT_VIEW suffix = Suffix();
    ASSERT_EQ(VmdkFileSetCommit(&set, &suffix, false), DISK_OK);
    EXPECT_EQ(QemuInfoValue(chain.C(), "backing-filename"), "");
    EXPECT_EQ(QemuInfoValue(chain.C(), "cid"), cid);
    // A disk without a parent names parent-cid 0xffffffff, printed by qemu-img as 4294967295.
    EXPECT_EQ(QemuInfoValue(chain.C(), "parent-cid"), std::to_string(0xffffffffu));
    EXPECT_EQ(QemuInfoValue(chain.C(), "create-type"), QemuInfoValue(chain.P(), "create-type"));
    Chain::Expect(chain.C(), chain.expectedC);
    // p must still read as it did; only c is rewritten.
    Chain::Expect(chain.P(), chain.expectedP);
    chain.ExpectNoLeftovers();
}

TEST_P(ChainOps, MergeIntoParentThenRelinkToGrandparent)
{
    Chain chain(GetParam());
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    // Cancels at the fourth progress call.
    StopAfter cancel = {3, 0};
    EXPECT_EQ(VmdkMergeIntoParent(chain.P().c_str(), chain.G().c_str(), &group, CountingProgress,
                                  &cancel),
              DISK_CANCELLED);
    EXPECT_EQ(FileReplaceGroupRollback(&group), DISK_OK);
    chain.ExpectUntouched();

    // p goes into g; c is relinked to g and reads as before.
    ASSERT_EQ(VmdkMergeIntoParent(chain.P().c_str(), chain.G().c_str(), &group, NULL, NULL),
              DISK_OK);
    // The relink is staged in its own slot, alongside the staged merge, before either is
    // committed.
    FILE_REPLACE_SLOT slot;
    ASSERT_EQ(VmdkRelinkToGrandparent(chain.C().c_str(), chain.P().c_str(), false, &slot, NULL,
                                      NULL),
              DISK_OK);
    // Neither staged operation has yet changed any original file.
    chain.ExpectOriginalsUnchanged();
    TEXT_VIEW suffix = Suffix();
    // Commits the merge into g first, then the relink of c.
    ASSERT_EQ(FileReplaceGroupCommit(&group, &suffix, true, false), DISK_OK);
    ASSERT_EQ(FileReplaceSlotCommit(&slot, &suffix, true, false), DISK_OK);
    Chain::Expect(chain.G(), chain.expectedP);
    Chain::Expect(chain.C(), chain.expectedC);
    EXPECT_EQ(QemuInfoValue(chain.C(), "backing-filename"), "g.vmdk");
    EXPECT_EQ(QemuInfoValue(chain.C(), "parent-cid", 0), QemuInfoValue(chain.C(), "cid", 1));
    chain.ExpectNoLeftovers();
}

TEST_P(ChainOps, MergeTheChildIntoItsParent)
{
    Chain chain(GetParam());
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    ASSERT_EQ(VmdkMergeIntoParent(chain.C().c_str(), chain.P().c_str(), &group, NULL, NULL),
              DISK_OK);
    EXPECT_EQ(FileReplaceGroupRollback(&group), DISK_OK);
    chain.ExpectUntouched();
    ASSERT_EQ(VmdkMergeIntoParent(chain.C().c_str(), chain.P().c_str(), &group, NULL, NULL),
              DISK_OK);
    TEXT_VIEW suffix = Suffix();
    ASSERT_EQ(FileReplaceGroupCommit(&group, &suffix, true, false), DISK_OK);
    Chain::Expect(chain.P(), chain.expectedC);
    EXPECT_EQ(QemuInfoValue(chain.P(), "backing-filename"), "g.vmdk");
    chain.ExpectNoLeftovers();
}

TEST_P(ChainOps, AbsorbParent)
{
    Chain chain(GetParam());
    VMDK_FILE_SET set;
    // Cancels at the first, second and fifth progress calls, with a rollback after each one.
    for (int allowed : {0, 1, 4}) {
        StopAfter cancel = {allowed, 0};
        EXPECT_EQ(VmdkAbsorbParent(chain.C().c_str(), chain.P().c_str(), false, &set,
                                   CountingProgress, &cancel),
                  DISK_CANCELLED)
            << allowed;
        EXPECT_EQ(VmdkFileSetRollback(&set), DISK_OK);
        chain.ExpectUntouched();
    }
    // With absolute set, c's new link names g by its full path, as the check below shows.
    ASSERT_EQ(VmdkAbsorbParent(chain.C().c_str(), chain.P().c_str(), true, &set, NULL, NULL),
              DISK_OK);
    TEXT_VIEW suffix = Suffix();
    ASSERT_EQ(VmdkFileSetCommit(&set, &suffix, false), DISK_OK);
    Chain::Expect(chain.C(), chain.expectedC);
    EXPECT_EQ(QemuInfoValue(chain.C(), "backing-filename"), chain.G());
    EXPECT_EQ(QemuInfoValue(chain.C(), "parent-cid", 0), QemuInfoValue(chain.C(), "cid", 1));
    chain.ExpectNoLeftovers();
}

// The temporaries on disk are exactly those the record holds.
void ExpectRecordMatchesDisk(const Chain& chain, const VMDK_FILE_SET& set)
{
    // The descriptor counts once; an extent whose temporary is the descriptor's own file is not
    // counted again.
    size_t recorded = set.descriptor.active ? 1 : 0;
    if (set.descriptor.active) {
        EXPECT_TRUE(PathExists(set.descriptor.entry.temporary.data));
    }
    for (u32 i = 0; i < set.extents.count; i++) {
        EXPECT_TRUE(PathExists(set.extents.items[i].temporary.data));
        if (!set.descriptor.active ||
            strcmp(set.extents.items[i].temporary.data, set.descriptor.entry.temporary.data) != 0)
            recorded++;
    }
    // Every file on disk with the temporary marker must be one the record holds, and the record
    // must name no more files than that.
    EXPECT_EQ(FilesContaining(chain.dir.Path(), "_VEK_TEMP").size(), recorded);
}

TEST_P(ChainOps, CancelAnywhereLeavesOnlyRecordedTemporaries)
{
    Chain chain(GetParam());
    int result = DISK_CANCELLED;
    // Steps the cancel point by 5 (0, 5, 10, ...) until a run completes; odd points run absorb and
    // even ones make-independent, so the two operations alternate. The bound on allowed stops a
    // loop that never completes.
    for (int allowed = 0; result == DISK_CANCELLED; allowed += 5) {
        ASSERT_LT(allowed, 3000);
        VMDK_FILE_SET set;
        StopAfter stop = {allowed, 0};
        result = allowed % 2 ? VmdkAbsorbParent(chain.C().c_str(), chain.P().c_str(), false, &set,
                                                CountingProgress, &stop)
                             : VmdkMakeIndependent(chain.C().c_str(), chain.P().c_str(), &set,
                                                   CountingProgress, &stop);
        EXPECT_TRUE(result == DISK_CANCELLED || result == DISK_OK) << result;
        // Holds after a completed run as well as after a cancelled one.
        ExpectRecordMatchesDisk(chain, set);
        // Rolls back completed runs too, so each pass starts from the same chain.
        EXPECT_EQ(VmdkFileSetRollback(&set), DISK_OK);
        chain.ExpectUntouched();
    }
}

// Every ChainOps test runs once for each of these base layouts.
INSTANTIATE_TEST_SUITE_P(Bases, ChainOps,
                         ::testing::Values("monolithicSparse", "twoGbMaxExtentSparse",
                                           "monolithicFlat"));

// Operations that need a child disk refuse a base disk, and a parent other than the one the
// child's link names, before anything is written.
TEST(ChainOpsRefused, WrongDisksLeaveEverythingAlone)
{
    Chain chain("monolithicSparse");
    std::string g = chain.G(), p = chain.P(), c = chain.C();
    VMDK_FILE_SET set;
    FILE_REPLACE_SLOT slot;
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    // g has no parent, and g is not the parent that c's link names.
    EXPECT_EQ(VmdkMakeIndependent(g.c_str(), p.c_str(), &set, NULL, NULL), DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkMakeIndependent(c.c_str(), g.c_str(), &set, NULL, NULL), DISK_ERR_FORMAT);
    // p's parent is g, so the absorb call is refused for a reason other than the hint; p, being a
    // child, is refused only because the parent given is its own base.
    EXPECT_EQ(VmdkAbsorbParent(p.c_str(), g.c_str(), false, &set, NULL, NULL), DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkRelinkToGrandparent(p.c_str(), g.c_str(), false, &slot, NULL, NULL),
              DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkMergeIntoParent(g.c_str(), p.c_str(), &group, NULL, NULL), DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkMergeIntoParent(c.c_str(), g.c_str(), &group, NULL, NULL), DISK_ERR_FORMAT);
    // A child smaller than its parent.
    std::string small = chain.dir.File("small.vmdk");
    // A child of 1000 sectors linked to p, whose capacity is 66000.
    WriteFileText(small, "version=1\nCID=12345678\nparentCID=ffffffff\n"
                         "createType=\"twoGbMaxExtentSparse\"\nparentFileNameHint=\"p.vmdk\"\n"
                         "RW 1000 SPARSE \"small-s001.vmdk\"\n");
    // Retaken because small.vmdk was added to the folder.
    chain.before = FolderDigests(chain.dir.Path());
    EXPECT_EQ(VmdkMakeIndependent(small.c_str(), p.c_str(), &set, NULL, NULL), DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkAbsorbParent(small.c_str(), p.c_str(), false, &set, NULL, NULL),
              DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkMergeIntoParent(small.c_str(), p.c_str(), &group, NULL, NULL), DISK_ERR_FORMAT);
    // A path that c's link does not name.
    std::string other = chain.dir.File("other.vmdk");
    EXPECT_EQ(VmdkRelinkToGrandparent(c.c_str(), other.c_str(), false, &slot, NULL, NULL),
              DISK_ERR_FORMAT);
    // Records left by refused calls must still roll back cleanly.
    EXPECT_EQ(VmdkFileSetRollback(&set), DISK_OK);
    EXPECT_EQ(FileReplaceSlotRollback(&slot), DISK_OK);
    EXPECT_EQ(FileReplaceGroupRollback(&group), DISK_OK);
    chain.ExpectUntouched();
}

// A parent whose own link names the child closes a loop: relinking the child to that
// "grandparent" would make it name itself, so both operations that relink refuse it.
TEST(ChainOpsRefused, AParentLinkedBackToTheChildIsNotRelinkedToIt)
{
    Chain chain("twoGbMaxExtentSparse");
    std::string p = chain.P(), c = chain.C();
    std::string text = ReadFileText(p);
    size_t hint = text.find("parentFileNameHint=\"");
    ASSERT_NE(hint, std::string::npos);
    size_t end = text.find('\n', hint);
    // Points p's link back at c, which closes the loop.
    text.replace(hint, end - hint, "parentFileNameHint=\"c.vmdk\"");
    WriteFileText(p, text);
    // Retaken after p's descriptor was rewritten.
    chain.before = FolderDigests(chain.dir.Path());
    // Both a relative and an absolute new hint are refused.
    for (bool absolute : {false, true}) {
        FILE_REPLACE_SLOT slot;
        EXPECT_EQ(VmdkRelinkToGrandparent(c.c_str(), p.c_str(), absolute, &slot, NULL, NULL),
                  DISK_ERR_FORMAT);
        EXPECT_EQ(FileReplaceSlotRollback(&slot), DISK_OK);
        VMDK_FILE_SET set;
        EXPECT_EQ(VmdkAbsorbParent(c.c_str(), p.c_str(), absolute, &set, NULL, NULL),
                  DISK_ERR_FORMAT);
        EXPECT_EQ(VmdkFileSetRollback(&set), DISK_OK);
        chain.ExpectUntouched();
    }
}

// A monolithic child renamed after it was made: its extent is the file itself, whatever its
// extent line says.
TEST(ChainOpsRenamed, MonolithicChildUnderAnotherName)
{
    Chain chain("monolithicSparse");
    std::string renamed = chain.dir.File("renamed.vmdk");
    // Renames only the descriptor file; its text still names the old extent.
    ASSERT_EQ(RunCommand("mv " + ShellQuote(chain.C()) + " " + ShellQuote(renamed)), 0);
    VMDK_FILE_SET set;
    ASSERT_EQ(VmdkMakeIndependent(renamed.c_str(), chain.P().c_str(), &set, NULL, NULL), DISK_OK);
    TEXT_VIEW suffix = Suffix();
    ASSERT_EQ(VmdkFileSetCommit(&set, &suffix, false), DISK_OK);
    Chain::Expect(renamed, chain.expectedC);
    EXPECT_EQ(QemuInfoValue(renamed, "backing-filename"), "");
    chain.ExpectNoLeftovers();
}

// A chain g <- p <- c in D/x, each layer written, and a decoy D/g.vmdk with other contents
// where a hint of "../g.vmdk" would lead.
struct NestedChain {
    explicit NestedChain(const char* layout)
    {
        EXPECT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("D/x"))), 0);
        std::string raw = dir.File("src.img");
        // 3000 sectors, a little over 23 grains; the decoy uses pattern 13 so that its contents
        // differ from g's.
        WritePatternRaw(raw, 3000, 12);
        EXPECT_EQ(CreateVmdkFromRaw(raw, dir.File("D/x/g.vmdk"), VmdkLayoutNamed(layout)),
                  DISK_OK);
        std::string decoyRaw = dir.File("decoy.img");
        WritePatternRaw(decoyRaw, 3000, 13);
        EXPECT_EQ(CreateVmdkFromRaw(decoyRaw, dir.File("D/g.vmdk"), VmdkLayoutNamed(layout)),
                  DISK_OK);
        expectedC = dir.File("expected_c.raw");
        CopyFileForTest(raw, expectedC);
        EXPECT_EQ(CreateChildOf(dir.File("D/x/g.vmdk"), dir.File("D/x/p.vmdk")), DISK_OK);
        // p writes bytes 131072 to 139263; c then overwrites from 135168, so the expected result
        // mixes both layers with g.
        WriteThrough(dir.File("D/x/p.vmdk"), 2 * kGrain, TestBytes(8192, 1), expectedC);
        EXPECT_EQ(CreateChildOf(dir.File("D/x/p.vmdk"), dir.File("D/x/c.vmdk")), DISK_OK);
        WriteThrough(dir.File("D/x/c.vmdk"), 2 * kGrain + 4096, TestBytes(8192, 2), expectedC);
    }
    TempDir dir;
    std::string expectedC;
};

// Relink and absorb take the child and parent paths with repeated '/': the child's new hint
// names the grandparent beside it, and after the commit qemu-img reads the child as before.
TEST(ChainOpsPaths, RepeatedSeparatorsNameTheRealGrandparent)
{
    for (const char* layout : {"monolithicSparse", "twoGbMaxExtentSparse"}) {
        TEXT_VIEW suffix = Suffix();
        {
            NestedChain chain(layout);
            std::string d = chain.dir.Path();
            FILE_REPLACE_GROUP group;
            FileReplaceGroupInit(&group);
            // Merges p into g first, so c is then relinked past the merged p.
            ASSERT_EQ(VmdkMergeIntoParent((d + "/D/x/p.vmdk").c_str(), (d + "/D/x/g.vmdk").c_str(),
                                          &group, NULL, NULL),
                      DISK_OK);
            FILE_REPLACE_SLOT slot;
            // Only the child path carries the doubled separator.
            ASSERT_EQ(VmdkRelinkToGrandparent((d + "/D/x//c.vmdk").c_str(),
                                              (d + "/D/x/p.vmdk").c_str(), false, &slot, NULL,
                                              NULL),
                      DISK_OK);
            ASSERT_EQ(FileReplaceGroupCommit(&group, &suffix, true, false), DISK_OK);
            ASSERT_EQ(FileReplaceSlotCommit(&slot, &suffix, true, false), DISK_OK);
            // The hint names g beside c, not the decoy one level up.
            EXPECT_EQ(QemuInfoValue(d + "/D/x/c.vmdk", "backing-filename"), "g.vmdk") << layout;
            Chain::Expect(d + "/D/x/c.vmdk", chain.expectedC);
        }
        {
            NestedChain chain(layout);
            std::string d = chain.dir.Path();
            VMDK_FILE_SET set;
            // Both child and parent paths carry doubled separators, in different places.
            ASSERT_EQ(VmdkAbsorbParent((d + "/D//x//c.vmdk").c_str(), (d + "/D/x//p.vmdk").c_str(),
                                       false, &set, NULL, NULL),
                      DISK_OK);
            ASSERT_EQ(VmdkFileSetCommit(&set, &suffix, false), DISK_OK);
            EXPECT_EQ(QemuInfoValue(d + "/D/x/c.vmdk", "backing-filename"), "g.vmdk") << layout;
            Chain::Expect(d + "/D/x/c.vmdk", chain.expectedC);
        }
    }
}

} // namespace
