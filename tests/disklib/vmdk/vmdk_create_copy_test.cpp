// Copies of KTR images, zero disks and VMDK disks into every layout, judged by qemu-img, and
// the copies that must be refused before anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

// Crosses a grain-table boundary (65,536 sectors) and ends inside a grain.
const uint32_t kSectors = 66000;

// Judges a finished disk by qemu-img alone: its content must equal the raw file, its create-type
// must be the one named, and it must name no backing file, since every disk passed here is meant
// to stand on its own.
void ExpectQemuSees(const std::string& vmdk, const std::string& raw, const char* createType)
{
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(vmdk, raw, &output)) << vmdk << ": " << output;
    EXPECT_EQ(QemuInfoValue(vmdk, "create-type"), createType) << vmdk;
    EXPECT_EQ(QemuInfoValue(vmdk, "backing-filename"), "") << vmdk;
}

// Opens the disk read-only through the generic handle and checks the parsed size in sectors; the
// ASSERT on the open returns from this helper only, so the calling test carries on after a failed
// open.
void ExpectLibraryReopens(const std::string& vmdk, uint32_t sectors)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, vmdk.c_str(), true), DISK_OK) << vmdk;
    DISK_GEOMETRY geometry;
    ImageGetGeometry(&handle, &geometry);
    EXPECT_EQ(geometry.totalSectors, sectors);
    ImageClose(&handle);
}

// Copies one VMDK into another through VmdkCreateFromImage with the policy, stream flag and
// descriptor encoding given. A failed open of the source is returned as is, and the source and the
// param are released whatever the creation returned. The monolithicSparse layout and the one
// sector handed to NewDiskParam only seed the param: the tests using this helper expect copies of
// the source's full size, shaped by the policy and flag.
int CopyVmdk(const std::string& from, const std::string& to, uint32_t policy,
             uint32_t streamOptimized, uint32_t encoding = 0)
{
    DISK_HANDLE source;
    ImageHandleInit(&source);
    int result = ImageOpenByPath(&source, from.c_str(), true);
    if (result != DISK_OK)
        return result;
    VMDK_NEW_DISK_PARAM* param = NewDiskParam(VmdkLayoutNamed("monolithicSparse"), 1);
    param->policy = policy;
    param->streamOptimized = streamOptimized;
    param->descriptorEncoding = encoding;
    param->adapterType = VMDK_ADAPTER_IDE;
    param->hwVersionIndex = 4;
    result = VmdkCreateFromImage(to.c_str(), &source, NULL, NULL, NULL, param);
    MemFree(param);
    ImageClose(&source);
    return result;
}

class CopyEveryLayout : public ::testing::TestWithParam<VmdkLayout> {};

// Four routes into the same layout, each judged by qemu-img: raw data through a KTR source, a zero
// disk, a library-made VMDK copied with its descriptor rewritten, and that copy written again with
// a generated descriptor; unsplit layouts also yield a stream-optimized file.
TEST_P(CopyEveryLayout, FromKtrZeroDiskAndVmdk)
{
    const VmdkLayout& layout = GetParam();
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, kSectors, 3);

    std::string fromKtr = dir.File("ktr.vmdk");
    ASSERT_EQ(CreateVmdkFromRaw(raw, fromKtr, layout), DISK_OK);
    ExpectQemuSees(fromKtr, raw, layout.createType);
    ExpectLibraryReopens(fromKtr, kSectors);

    // A zero disk whose geometry has no heads: the descriptor gets the base-disk defaults.
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    DISK_GEOMETRY geometry = {kSectors, 0, 0, 512};
    ASSERT_EQ(ImageOpenZeroDisk(&zero, &geometry), DISK_OK);
    VMDK_NEW_DISK_PARAM* param = NewDiskParam(layout, kSectors);
    std::string fromZero = dir.File("zero.vmdk");
    ASSERT_EQ(VmdkCreateFromImage(fromZero.c_str(), &zero, NULL, NULL, NULL, param), DISK_OK);
    MemFree(param);
    ImageClose(&zero);
    std::string zeroRaw = dir.File("zero.raw");
    // The expected content of the zero disk is a file of kSectors × 512 = 33,792,000 bytes, all
    // zeros, made by truncate without writing them.
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(kSectors * 512ull) + " " +
                         ShellQuote(zeroRaw)),
              0);
    ExpectQemuSees(fromZero, zeroRaw, layout.createType);
    ExpectLibraryReopens(fromZero, kSectors);
    // ReadFileText searches the whole file, so for monolithicSparse the geometry lines are found
    // in the descriptor embedded in the sparse extent, and for monolithicFlat in the descriptor
    // file; split and stream-optimized layouts are not checked here.
    if (!layout.split && !layout.streamOptimized) {
        std::string text = ReadFileText(fromZero);
        EXPECT_NE(text.find("ddb.geometry.heads = \"16\""), std::string::npos);
        EXPECT_NE(text.find("ddb.geometry.sectors = \"63\""), std::string::npos);
    }

    // A VMDK source copied with its descriptor rewritten: the copy is sparse, split exactly
    // when the source has several extents, and its createType says so.
    std::string fromVmdk = dir.File("copy.vmdk");
    ASSERT_EQ(CopyVmdk(fromKtr, fromVmdk, VMDK_COPY_PARAM_VMDK_ONLY, 0), DISK_OK);
    ExpectQemuSees(fromVmdk, raw, layout.split ? "twoGbMaxExtentSparse" : "monolithicSparse");
    ExpectLibraryReopens(fromVmdk, kSectors);
    // A VMDK source into the layout with a generated descriptor (policy 0).
    DISK_HANDLE vmdkSource;
    ImageHandleInit(&vmdkSource);
    ASSERT_EQ(ImageOpenByPath(&vmdkSource, fromVmdk.c_str(), true), DISK_OK);
    param = NewDiskParam(layout, kSectors);
    std::string generated = dir.File("generated.vmdk");
    ASSERT_EQ(VmdkCreateFromImage(generated.c_str(), &vmdkSource, NULL, NULL, NULL, param),
              DISK_OK);
    MemFree(param);
    ImageClose(&vmdkSource);
    ExpectQemuSees(generated, raw, layout.createType);
    // And as one stream-optimized file when it has one extent.
    if (!layout.split) {
        std::string stream = dir.File("stream.vmdk");
        ASSERT_EQ(CopyVmdk(fromKtr, stream, VMDK_COPY_KEEP, 1), DISK_OK);
        ExpectQemuSees(stream, raw, "streamOptimized");
        ExpectLibraryReopens(stream, kSectors);
    }
}

// Each test is named after its layout's name, so those names must stay within the letters, digits
// and underscores gtest accepts.
INSTANTIATE_TEST_SUITE_P(Layouts, CopyEveryLayout, ::testing::ValuesIn(AllVmdkLayouts()),
                         [](const ::testing::TestParamInfo<VmdkLayout>& info) {
                             return std::string(info.param.name);
                         });

TEST(VmdkCreateFromImage, CopyOfAChildHoldsTheWholeChainAndHasNoParent)
{
    TempDir dir;
    std::string raw = dir.File("base.img");
    WritePatternRaw(raw, kSectors, 5);
    std::string expected = dir.File("expected.raw");
    CopyFileForTest(raw, expected);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("base.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CreateChildOf(dir.File("base.vmdk"), dir.File("child.vmdk")), DISK_OK);
    // Byte offset 65536 × 3 + 1000 = 197,608 starts 488 bytes into sector 385, and the 70,000
    // bytes end at 267,608, 344 bytes into sector 522, so both ends are partial sectors.
    WriteThrough(dir.File("child.vmdk"), 65536 * 3 + 1000, TestBytes(70000, 1), expected);

    std::string copy = dir.File("copy.vmdk");
    ASSERT_EQ(CopyVmdk(dir.File("child.vmdk"), copy, VMDK_COPY_KEEP_OR_PARAM, 0), DISK_OK);
    ExpectQemuSees(copy, expected, "monolithicSparse");
    std::string text = ReadFileText(copy);
    // The copy carries exactly these CID values and no hint line, so nothing in it points back to
    // the child or the base.
    EXPECT_NE(text.find("CID=fffffffe"), std::string::npos);
    EXPECT_NE(text.find("parentCID=ffffffff"), std::string::npos);
    EXPECT_EQ(text.find("parentFileNameHint"), std::string::npos);
    // Inherited from the base, as the child has no ddb keys of its own.
    EXPECT_NE(text.find("ddb.adapterType"), std::string::npos);
    EXPECT_NE(text.find("ddb.virtualHWVersion"), std::string::npos);
}

// The destination's name without .vmdk prefixes every extent: -s001, -s002 and on for a split
// sparse disk, -flat for a monolithic flat one.
TEST(VmdkCreateFromImage, NamesExtentsAfterTheDestination)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("disk.vmdk"), VmdkLayoutNamed("twoGbMaxExtentSparse")),
              DISK_OK);
    for (const char* name : {"disk-s001.vmdk", "disk-s002.vmdk", "disk-s003.vmdk"})
        EXPECT_TRUE(PathExists(dir.File(name))) << name;
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("new.vmdk"), VmdkLayoutNamed("monolithicFlat")),
              DISK_OK);
    EXPECT_TRUE(PathExists(dir.File("new-flat.vmdk")));
}

TEST(VmdkCreateFromImage, EncodingLineMatchesTheText)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("a.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    ASSERT_EQ(CopyVmdk(dir.File("a.vmdk"), dir.File("sjis.vmdk"), VMDK_COPY_PARAM, 0,
                       VMDK_ENCODING_SHIFT_JIS),
              DISK_OK);
    EXPECT_NE(ReadFileText(dir.File("sjis.vmdk")).find("encoding=\"Shift_JIS\""),
              std::string::npos);
    // Copied back without an encoding of its own: the text is UTF-8 and says so.
    ASSERT_EQ(CopyVmdk(dir.File("sjis.vmdk"), dir.File("utf8.vmdk"), VMDK_COPY_PARAM, 0, 0),
              DISK_OK);
    std::string text = ReadFileText(dir.File("utf8.vmdk"));
    EXPECT_EQ(text.find("Shift_JIS"), std::string::npos);
    EXPECT_NE(text.find("encoding=\"UTF-8\""), std::string::npos);
    ExpectLibraryReopens(dir.File("utf8.vmdk"), 3000);
}

// With the 16 and 63 given in the geometry, 17,000,000 sectors come to 17,000,000 / 1,008 = 16,865
// cylinders, more than the 16,383 written, so the descriptor holds the capped count.
TEST(VmdkCreateFromImage, IdeCylindersAreCapped)
{
    TempDir dir;
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    DISK_GEOMETRY geometry = {17000000, 16, 63, 512};
    ASSERT_EQ(ImageOpenZeroDisk(&zero, &geometry), DISK_OK);
    VMDK_NEW_DISK_PARAM* param = NewDiskParam(VmdkLayoutNamed("monolithicSparse"), 17000000);
    param->adapterType = VMDK_ADAPTER_IDE;
    std::string path = dir.File("big.vmdk");
    ASSERT_EQ(VmdkCreateFromImage(path.c_str(), &zero, NULL, NULL, NULL, param), DISK_OK);
    MemFree(param);
    ImageClose(&zero);
    EXPECT_NE(ReadFileText(path).find("ddb.geometry.cylinders = \"16383\""), std::string::npos);
}

// A progress callback that answers false on its first call; VmdkCreateFromImage takes that as a
// stop, as the DISK_CANCELLED below shows.
bool StopAtOnce(u64, u64, void*) { return false; }

// The descriptor exists while the first extent does not, so the first progress call comes after
// the descriptor is written and before any extent, and the descriptor is left in place on cancel.
TEST(VmdkCreateFromImage, CancelAtTheFirstCallAfterTheDescriptor)
{
    TempDir dir;
    std::string raw = dir.File("src.img");
    WritePatternRaw(raw, 3000, 1);
    DISK_HANDLE source;
    ASSERT_EQ(KtrRawDiskOpen(raw, &source), DISK_OK);
    VMDK_NEW_DISK_PARAM* param = NewDiskParam(VmdkLayoutNamed("twoGbMaxExtentSparse"), 3000);
    std::string path = dir.File("d.vmdk");
    EXPECT_EQ(VmdkCreateFromImage(path.c_str(), &source, NULL, StopAtOnce, NULL, param),
              DISK_CANCELLED);
    EXPECT_TRUE(PathExists(path));
    EXPECT_FALSE(PathExists(dir.File("d-s001.vmdk")));
    MemFree(param);
    ImageClose(&source);
}

// Each case must fail with DISK_ERR_ARGUMENT and leave the folder exactly as it was.
TEST(VmdkCreateFromImage, RefusedBeforeAnyWrite)
{
    TempDir dir;
    // The raw source is named new-s001.vmdk, the first extent name a split disk called new.vmdk
    // would get, so that one case below would write over the source's own data.
    std::string raw = dir.File("new-s001.vmdk");
    WritePatternRaw(raw, 3000, 1);
    DISK_HANDLE ktr;
    ASSERT_EQ(KtrRawDiskOpen(raw, &ktr), DISK_OK);
    ASSERT_EQ(CreateVmdkFromRaw(raw, dir.File("m.vmdk"), VmdkLayoutNamed("monolithicSparse")),
              DISK_OK);
    // A hard link, so link.vmdk is the very file m.vmdk under another name; the refusal has to
    // follow the file, not its spelling.
    ASSERT_EQ(RunCommand("ln " + ShellQuote(dir.File("m.vmdk")) + " " +
                         ShellQuote(dir.File("link.vmdk"))),
              0);
    DISK_HANDLE vmdk;
    ImageHandleInit(&vmdk);
    ASSERT_EQ(ImageOpenByPath(&vmdk, dir.File("m.vmdk").c_str(), true), DISK_OK);
    // Digests of every file are taken once; each refused case must leave them equal, so any file
    // created or changed by a case fails it.
    auto before = FolderDigests(dir.Path());

    struct Case {
        const char* what;
        DISK_HANDLE* source;
        std::string destination;
        const char* layout;
        uint32_t policy;
    } cases[] = {
        {"policy 4 with a KTR source", &ktr, dir.File("x.vmdk"), "monolithicSparse", 4},
        {"policy 3 with a KTR source", &ktr, dir.File("x.vmdk"), "monolithicSparse", 3},
        {"unknown policy", &vmdk, dir.File("x.vmdk"), "monolithicSparse", 5},
        {"destination is the source", &vmdk, dir.File("m.vmdk"), "monolithicSparse", 4},
        {"destination spelled otherwise", &vmdk, dir.Path() + "/./m.vmdk", "monolithicSparse", 4},
        {"destination is a link to the source", &vmdk, dir.File("link.vmdk"), "monolithicSparse",
         4},
        {"destination is the raw data", &ktr, raw, "monolithicSparse", 0},
        {"an extent would be the raw data", &ktr, dir.File("new.vmdk"), "twoGbMaxExtentSparse", 0},
        {"stream-optimized split", &ktr, dir.File("x.vmdk"), "twoGbMaxExtentSparse", 0},
    };
    for (const Case& c : cases) {
        DISK_GEOMETRY geometry;
        ImageGetGeometry(c.source, &geometry);
        VMDK_NEW_DISK_PARAM* param = NewDiskParam(VmdkLayoutNamed(c.layout), geometry.totalSectors);
        param->policy = c.policy;
        // The stream flag is set only for the case so described; every other case is refused with
        // a plain sparse param.
        if (std::string(c.what) == "stream-optimized split")
            param->streamOptimized = 1;
        EXPECT_EQ(VmdkCreateFromImage(c.destination.c_str(), c.source, NULL, NULL, NULL, param),
                  DISK_ERR_ARGUMENT)
            << c.what;
        MemFree(param);
        EXPECT_TRUE(FolderDigests(dir.Path()) == before) << c.what;
    }
    ImageClose(&vmdk);
    ImageClose(&ktr);
}

// A disk made by name inside a held folder: every file of each layout lands in that folder,
// made with the mode asked for (no wider for a moment), while the folder's name now leads
// elsewhere; a name already taken there (a link too) is refused and left as it was.
TEST(VmdkCreateFromImageAt, WritesEveryFileIntoTheHeldFolderWithItsMode)
{
    // The folder is held by a descriptor, then renamed to moved while a symlink named held points
    // at elsewhere; a file reached by path through held would land in elsewhere, so files found in
    // moved show creation went through the descriptor.
    TempDir dir;
    const std::string raw = dir.File("src.img");
    WritePatternRaw(raw, kSectors, 7);
    const std::string disk = dir.File("src.vmdk");
    ASSERT_EQ(CreateVmdkFromRaw(raw, disk, VmdkLayoutNamed("monolithicSparse")), DISK_OK);
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("held")) + " " +
                         ShellQuote(dir.File("elsewhere"))),
              0);
    const int folderFd = open(dir.File("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    ASSERT_EQ(rename(dir.File("held").c_str(), dir.File("moved").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("held").c_str()), 0);
    DISK_HANDLE source;
    ImageHandleInit(&source);
    ASSERT_EQ(ImageOpenByPath(&source, disk.c_str(), true), DISK_OK);
    // umask(0) keeps the process mask from narrowing modes, so the 600 seen below is exactly the
    // mode asked for; the old mask is put back after the loop.
    const mode_t mask = umask(0);
    for (const VmdkLayout& layout : AllVmdkLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::string name = std::string(layout.name) + ".vmdk";
        VMDK_NEW_DISK_PARAM* param = NewDiskParam(layout, kSectors);
        EXPECT_EQ(VmdkCreateFromImageAt(folderFd, name.c_str(), 0600, &source, NULL, NULL, NULL,
                                        param),
                  DISK_OK);
        MemFree(param);
        ExpectQemuSees(dir.File("moved/" + name), raw, layout.createType);
    }
    umask(mask);
    // elsewhere must be empty: nothing was created through the held name.
    EXPECT_EQ(RunCommand("test -z \"$(ls -A " + ShellQuote(dir.File("elsewhere")) + ")\""), 0);
    std::string modes;
    // sort -u leaves one line per distinct mode across every file of every layout, so a single 600
    // line means they all share it.
    ASSERT_EQ(RunCommand("stat -c %a " + ShellQuote(dir.File("moved")) + "/* | sort -u", &modes),
              0);
    EXPECT_EQ(modes, "600\n");
    // A name taken in the folder, by a file or a link, fails the creation and stays.
    ASSERT_EQ(symlink(dir.File("elsewhere/planted.vmdk").c_str(),
                      dir.File("moved/linked.vmdk").c_str()),
              0);
    WriteFileText(dir.File("moved/taken.vmdk"), "someone's");
    for (const char* name : {"linked.vmdk", "taken.vmdk"}) {
        VMDK_NEW_DISK_PARAM* param = NewDiskParam(VmdkLayoutNamed("monolithicFlat"), kSectors);
        // Any failure code is accepted; what matters is that creation fails and both names keep
        // what they held.
        EXPECT_NE(VmdkCreateFromImageAt(folderFd, name, 0600, &source, NULL, NULL, NULL, param),
                  DISK_OK)
            << name;
        MemFree(param);
    }
    EXPECT_EQ(ReadFileText(dir.File("moved/taken.vmdk")), "someone's");
    EXPECT_FALSE(PathExists(dir.File("elsewhere/planted.vmdk")));
    ImageClose(&source);
    close(folderFd);
}

} // namespace
