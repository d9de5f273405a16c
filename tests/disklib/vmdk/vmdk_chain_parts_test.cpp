// The small pieces of the chain operations: percent progress, the walk to a chain's base,
// parent hints, removal of a disk's files, and descriptors that do not fit their area.
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/vmdk/vmdk_chain.h"
#include "disklib/vmdk/vmdk_chain_parts.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

// Records every progress callback as a (done, total) pair. The answer field is what the callback
// returns, so a test can ask for the operation to stop.
struct Calls {
    std::vector<std::pair<u64, u64>> seen;
    bool answer = true;
};

// Matches the callback signature VmdkProgressPercent calls through the context. The user pointer
// must point to a Calls.
bool Record(u64 done, u64 total, void* user)
{
    Calls* calls = static_cast<Calls*>(user);
    calls->seen.push_back({done, total});
    return calls->answer;
}

// Each case expects exactly one callback whose total is always 100. The two huge cases check that
// no overflow occurs: 2^62 of 2^63 gives 50, and (2^64-2) of (2^64-1) rounds down to 99, not 100.
TEST(VmdkProgressPercent, ScalesToHundredWithoutDividingByZero)
{
    Calls calls;
    PROGRESS_PERCENT_CONTEXT context = {Record, &calls};
    struct {
        u64 done, total, percent;
    } cases[] = {{0, 200, 0},   {50, 200, 25},          {200, 200, 100},
                 {0, 0, 100},   {1ull << 62, 1ull << 63, 50}, {~0ull - 1, ~0ull, 99}};
    for (const auto& c : cases) {
        calls.seen.clear();
        EXPECT_TRUE(VmdkProgressPercent(c.done, c.total, &context));
        ASSERT_EQ(calls.seen.size(), 1u);
        EXPECT_EQ(calls.seen[0].first, c.percent) << c.done << "/" << c.total;
        EXPECT_EQ(calls.seen[0].second, 100u);
    }
    // A false answer from the callback must come back as false from VmdkProgressPercent.
    calls.answer = false;
    EXPECT_FALSE(VmdkProgressPercent(1, 2, &context));
    // With no callback at all, the call still reports that it may continue.
    PROGRESS_PERCENT_CONTEXT none = {NULL, NULL};
    EXPECT_TRUE(VmdkProgressPercent(1, 2, &none));
}

// Builds a child descriptor whose parentFileNameHint is the given text, so a chain can be made
// from text files alone without real extents.
std::string ChildText(const std::string& hint, const std::string& extent = "x-s001.vmdk")
{
    return "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
           "createType=\"twoGbMaxExtentSparse\"\nparentFileNameHint=\"" +
           hint + "\"\nRW 100 SPARSE \"" + extent + "\"\n";
}

// Wraps VmdkFindChainBase and copies the base's descriptor text out only on success. The base
// buffer starts empty and is freed whatever the result.
int FindBase(const std::string& path, std::string* text, VMDK_DESCRIPTOR* descriptor)
{
    TEXT_VIEW view = {path.c_str(), (u32)path.size()};
    TEXT_BUFFER base = {NULL, 0, 0};
    int result = VmdkFindChainBase(&view, &base, descriptor);
    if (result == DISK_OK)
        *text = std::string(base.data, base.length);
    MemFree(base.data);
    return result;
}

TEST(VmdkFindChainBase, FollowsLinksAndStopsAtLoops)
{
    TempDir dir;
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("sub"))), 0);
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 2000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("g.vmdk"), VmdkLayoutNamed("monolithicFlat")),
              DISK_OK);
    // The hint "../g.vmdk" in sub/p.vmdk only reaches g.vmdk if it is resolved against p's own
    // folder, not against c's folder or the working folder.
    WriteFileText(dir.File("sub/p.vmdk"), ChildText("../g.vmdk"));
    WriteFileText(dir.File("c.vmdk"), ChildText("sub/p.vmdk"));
    VMDK_DESCRIPTOR* descriptor = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    std::string text;
    ASSERT_EQ(FindBase(dir.File("c.vmdk"), &text, descriptor), DISK_OK);
    EXPECT_NE(text.find("monolithicFlat"), std::string::npos);
    // The descriptor filled in is the base's own: flat and without a parent.
    EXPECT_EQ(descriptor->flat, 1u);
    EXPECT_EQ(descriptor->hasParent, 0u);
    // A disk that is already the base is found at once, and a NULL descriptor is accepted.
    EXPECT_EQ(FindBase(dir.File("g.vmdk"), &text, NULL), DISK_OK);

    WriteFileText(dir.File("self.vmdk"), ChildText("self.vmdk"));
    WriteFileText(dir.File("a.vmdk"), ChildText("b.vmdk"));
    // "./sub/../a.vmdk" names a.vmdk under another spelling, so a<->b is a loop only if paths are
    // compared after normalising.
    WriteFileText(dir.File("b.vmdk"), ChildText("./sub/../a.vmdk"));
    WriteFileText(dir.File("lost.vmdk"), ChildText("missing.vmdk"));
    WriteFileText(dir.File("bad.vmdk"), ChildText("x|y.vmdk"));
    // none.vmdk is never written, so a missing starting disk fails with the same format error as a
    // loop, a missing parent or a hint containing '|'.
    for (const char* name : {"self.vmdk", "a.vmdk", "lost.vmdk", "bad.vmdk", "none.vmdk"})
        EXPECT_EQ(FindBase(dir.File(name), &text, descriptor), DISK_ERR_FORMAT) << name;
    MemFree(descriptor);
}

// The hint by which child names the disk that parent's hint names, as a relink writes it.
std::string Hint(const char* child, const char* parent, const char* hint, bool absolute,
                 u32 capacity = 4096)
{
    std::vector<char> storage(capacity);
    TEXT_BUFFER out;
    // The buffer starts empty with the given capacity. A capacity too small for the hint must make
    // VmdkChainHintFor refuse.
    TextBufferInit(&out, storage.data(), 0, capacity);
    TEXT_VIEW view = {hint, (u32)strlen(hint)};
    char grandparent[VMDK_CHAIN_PATH_BYTES];
    // The hint is first resolved against the parent's path to get the grandparent. A new hint is
    // then built that leads from the child's folder to it.
    if (!VmdkChainResolve(&view, TEXT_ENC_UTF8, parent, grandparent) ||
        !VmdkChainHintFor(child, grandparent, absolute, &out))
        return "(refused)";
    // The written text must be NUL-terminated right after its length.
    EXPECT_EQ(storage[out.length], 0);
    return std::string(out.data, out.length);
}

TEST(VmdkChainHintFor, RelativeSameFolderOrAbsolute)
{
    EXPECT_EQ(Hint("/a/c/child.vmdk", "/a/p/p.vmdk", "../b/g.vmdk", false), "../b/g.vmdk");
    // Here the child sits in /a/b beside /a/b/g.vmdk, so only the file name is needed.
    EXPECT_EQ(Hint("/a/b/child.vmdk", "/a/p/p.vmdk", "../b/g.vmdk", false), "g.vmdk");
    EXPECT_EQ(Hint("/a/c/child.vmdk", "/a/p/p.vmdk", "../b/g.vmdk", true), "/a/b/g.vmdk");
    // An absolute grandparent still gets a relative hint, climbing two folders from /a/c to the
    // root.
    EXPECT_EQ(Hint("/a/c/child.vmdk", "/a/p/p.vmdk", "/x/g.vmdk", false), "../../x/g.vmdk");
    EXPECT_EQ(Hint("/a/c/./child.vmdk", "/a/p/p.vmdk", "../c/g.vmdk", false), "g.vmdk");
    // From /, "../../g.vmdk" climbs above the root, so no grandparent exists.
    EXPECT_EQ(Hint("/a/c/child.vmdk", "/p.vmdk", "../../g.vmdk", false), "(refused)");
    // "/a/b/g.vmdk" plus its NUL needs 12 bytes, more than the 8 available.
    EXPECT_EQ(Hint("/a/c/child.vmdk", "/a/p/p.vmdk", "../b/g.vmdk", true, 8), "(refused)");
}

TEST(VmdkDeleteFiles, RemovesExtentsOfItsOwnFolderOnly)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("flat.vmdk"), VmdkLayoutNamed("monolithicFlat")),
              DISK_OK);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("mono.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("split.vmdk"),
                                VmdkLayoutNamed("twoGbMaxExtentSparse")),
              DISK_OK);
    // Removing the descriptor must also remove the flat extent it names.
    EXPECT_EQ(VmdkDeleteFiles(dir.File("flat.vmdk").c_str(), false), DISK_OK);
    EXPECT_FALSE(PathExists(dir.File("flat.vmdk")));
    EXPECT_FALSE(PathExists(dir.File("flat-flat.vmdk")));
    EXPECT_EQ(VmdkDeleteFiles(dir.File("mono.vmdk").c_str(), true), DISK_OK);
    EXPECT_FALSE(PathExists(dir.File("mono.vmdk")));
    EXPECT_EQ(VmdkDeleteFiles(dir.File("split.vmdk").c_str(), false), DISK_OK);
    // The descriptor and every listed extent name must be absent afterwards.
    for (const char* name : {"split.vmdk", "split-s001.vmdk", "split-s002.vmdk", "split-s003.vmdk"})
        EXPECT_FALSE(PathExists(dir.File(name))) << name;

    // Descriptors naming files outside their folder, or themselves: nothing is removed.
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("vm")) + " && cp " + ShellQuote(raw) + " " +
                         ShellQuote(dir.File("keep.img")) + " && cp " + ShellQuote(raw) + " " +
                         ShellQuote(dir.File("vm/own.img"))),
              0);
    // The shared descriptor header. Each case appends its own createType and extent lines.
    const char* base = "version=1\nCID=fffffffe\nparentCID=ffffffff\n"
                       "ddb.virtualHWVersion = \"7\"\nddb.adapterType = \"ide\"\n";
    struct {
        const char* name;
        std::string extents;
        const char* createType;
    } cases[] = {
        {"vm/out.vmdk", "RW 3000 FLAT \"../keep.img\" 0\n", "monolithicFlat"},
        {"vm/sub.vmdk", "RW 3000 FLAT \"/etc/keep.img\" 0\n", "monolithicFlat"},
        {"vm/second.vmdk", "RW 1000 FLAT \"own.img\" 0\nRW 2000 FLAT \"../keep.img\" 0\n",
         "twoGbMaxExtentFlat"},
        {"vm/self.vmdk", "RW 3000 FLAT \"self.vmdk\" 0\n", "monolithicFlat"},
        {"vm/twice.vmdk", "RW 1000 FLAT \"own.img\" 0\nRW 2000 FLAT \"own.img\" 0\n",
         "twoGbMaxExtentFlat"},
    };
    for (const auto& c : cases) {
        WriteFileText(dir.File(c.name), std::string(base) + "createType=\"" + c.createType +
                                            "\"\n" + c.extents);
        // The folder digests taken before the call must match afterwards. This proves all checks
        // run before any file is removed; in the mixed case own.img survives too.
        auto before = FolderDigests(dir.Path());
        EXPECT_EQ(VmdkDeleteFiles(dir.File(c.name).c_str(), false), DISK_ERR_FORMAT) << c.name;
        EXPECT_TRUE(FolderDigests(dir.Path()) == before) << c.name;
    }
}

// A monolithic child whose descriptor area holds one sector: a relink whose text does not fit
// is refused before anything is written.
TEST(VmdkRelinkToGrandparent, TextLongerThanTheAreaIsRefused)
{
    TempDir dir;
    // The 200-, 200- and 150-character names make the grandparent's absolute path far longer than
    // 512 bytes.
    std::string folder = dir.File(std::string(200, 'd'));
    std::string deeper = folder + "/" + std::string(200, 'e');
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(deeper)), 0);
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 2000, 1);
    std::string g = deeper + "/" + std::string(150, 'g') + ".vmdk";
    ASSERT_EQ(CreateVmdkFromRaw(raw, g, VmdkLayoutNamed("monolithicSparse")), DISK_OK);
    ASSERT_EQ(CreateChildOf(g, dir.File("p.vmdk")), DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("p.vmdk"), dir.File("c.vmdk")), DISK_OK);
    // descriptorSize (bytes 36..43 of the header) = 1 sector.
    ASSERT_EQ(RunCommand("printf '\\001' | dd of=" + ShellQuote(dir.File("c.vmdk")) +
                         " bs=1 seek=36 count=1 conv=notrunc status=none"),
              0);
    auto before = FolderDigests(dir.Path());
    FILE_REPLACE_SLOT slot;
    // The third argument asks for an absolute hint. That text cannot fit the one-sector area, so
    // the relink fails with a format error.
    EXPECT_EQ(VmdkRelinkToGrandparent(dir.File("c.vmdk").c_str(), dir.File("p.vmdk").c_str(), true,
                                      &slot, NULL, NULL),
              DISK_ERR_FORMAT);
    // Rolling back the slot must succeed and leave every file byte for byte as before.
    EXPECT_EQ(FileReplaceSlotRollback(&slot), DISK_OK);
    EXPECT_TRUE(FolderDigests(dir.Path()) == before);
}

// Disks named by paths relative to the working folder, with the grandparent in another
// folder: no relative hint leads from the child to it, and that is told as a chain the
// descriptor cannot describe, not as a shortage of memory.
TEST(VmdkRelinkToGrandparent, AHintThatCannotBeMadeIsAFormatError)
{
    TempDir dir;
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("sub"))), 0);
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 2000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("sub/g.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("sub/g.vmdk"), dir.File("p.vmdk")), DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("p.vmdk"), dir.File("c.vmdk")), DISK_OK);
    auto before = FolderDigests(dir.Path());
    // The working folder is saved so it can be restored, and the disks are then named relative to
    // it.
    char* previous = getcwd(NULL, 0);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    FILE_REPLACE_SLOT slot;
    int result = VmdkRelinkToGrandparent("c.vmdk", "p.vmdk", false, &slot, NULL, NULL);
    // The rollback runs before chdir back, while the relative names still resolve.
    EXPECT_EQ(FileReplaceSlotRollback(&slot), DISK_OK);
    EXPECT_EQ(chdir(previous), 0);
    // getcwd(NULL, 0) allocates its result, so it is released with free.
    free(previous);
    EXPECT_EQ(result, DISK_ERR_FORMAT);
    EXPECT_TRUE(FolderDigests(dir.Path()) == before);
}

} // namespace
