// Chain operations over a fuzzed parent: a valid child c of a parent p (itself a child of a
// valid g, or a base disk) whose descriptor and extent bytes come from the input. Every
// operation on (c, p) either fails or leaves temporaries that read, through the library, exactly
// as c read before it; merging p into g, committed, lets c relinked to g read the same. The
// files in use never change, a rollback leaves the folder as it was, and nothing outside the
// run's own folder is touched: a valid disk beside the run folders (reachable as
// "../outside.vmdk", through links in the run folder, or by the absolute paths that "%B" and
// "%R" in the descriptor text stand for) stays as it was and nothing new appears beside it.
//
// Input: a layout byte (bit 0 split, bit 1 flat, bit 2 g present, bit 3 absolute hints, bits 4-7
// n: when not 0, each operation is cancelled at its n-th progress call), a size byte, then
// records:
//   0 off:u24 len:u16 seed:u8   written into g (into p when there is no g) before p is made
//   1 off:u24 len:u16 seed:u8   written into p before c is made
//   2 off:u24 len:u16 seed:u8   written into c
//   3 file:u8 off:u24 len:u8 bytes[len]   bytes patched into one of p's extent files
//   4 len:u16 text[len]   p's descriptor (its own file, or its embedded area)
//   5   the base disk (g, or p when there is no g) stream-optimized, when it is a single sparse
//       file: its writes go into a plain disk first, copied compressed
// The descriptor and then the patches are applied after c is made.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "disklib/base/file_replace.h"
#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_generate.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/vmdk_chain.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

const uint32_t kOutsideSectors = 4096;
const char kOutsideName[] = "outside.vmdk";
const size_t kMaxInput = 1 << 16;
// The largest disk a plan makes; a disk read as larger differs from every one made.
const uint64_t kMaxDiskBytes = 8192 * 512;

void Require(bool condition)
{
    if (!condition)
        abort();
}

// What a file is: type, identity, size and last change. Reads do not count.
typedef std::tuple<uint32_t, uint64_t, uint64_t, int64_t, int64_t, uint64_t> FileState;
typedef std::map<std::string, FileState> FolderState;

FileState StateOf(const struct stat& info)
{
    return FileState(info.st_mode, info.st_ino, (uint64_t)info.st_size,
                     (int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                     (int64_t)info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec,
                     info.st_nlink);
}

FolderState Snapshot(const std::string& folder)
{
    FolderState state;
    DIR* dir = opendir(folder.c_str());
    Require(dir != NULL);
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        Require(lstat((folder + "/" + name).c_str(), &info) == 0);
        state[name] = StateOf(info);
    }
    closedir(dir);
    return state;
}

// Deterministic bytes for the writes, a function of the seed and the position.
std::vector<uint8_t> Pattern(uint32_t length, uint32_t seed, uint64_t offset)
{
    std::vector<uint8_t> bytes(length);
    uint32_t state = seed * 2654435761u + (uint32_t)offset + 1;
    for (uint32_t i = 0; i < length; i++) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (uint8_t)(state >> 16);
    }
    return bytes;
}

// A new base disk that reads as source (zeros when source is NULL); sparse extents hold only the
// grains that are not zero.
int CreateBase(const std::string& path, uint32_t sectors, bool split, bool flat,
               bool compressed = false, DISK_HANDLE* source = NULL)
{
    DISK_GEOMETRY geometry = {sectors, 16, 63, 512};
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    int result = ImageOpenZeroDisk(&zero, &geometry);
    if (result != DISK_OK)
        return result;
    uint32_t count = split ? 2 : 1;
    VMDK_NEW_DISK_PARAM* param = VmdkNewDiskParamAlloc(count);
    Require(param != NULL);
    // A generated descriptor, plain grains, no encoding line.
    memset(param, 0, sizeof(*param));
    param->extentCount = count;
    param->split = split;
    param->extentKind = flat ? VMDK_NEW_EXTENT_FLAT : VMDK_NEW_EXTENT_SPARSE;
    param->compressed = compressed;
    param->streamOptimized = compressed;
    param->adapterType = VMDK_ADAPTER_LSILOGIC;
    param->hwVersionIndex = 4;
    VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(param);
    uint32_t first = sectors / 2 / 128 * 128;
    for (uint32_t i = 0; i < count; i++) {
        extents[i].name[0] = 0;
        extents[i].sectors = count == 1 ? sectors : i == 0 ? first : sectors - first;
    }
    result = VmdkCreateFromImage(path.c_str(), source != NULL ? source : &zero, NULL, NULL, NULL,
                                 param);
    MemFree(param);
    ImageClose(&zero);
    return result;
}

// Opens the disk at path with its parents and hands it to use, which answers a result; the
// disk is closed again.
template <typename Use>
int WithDisk(const std::string& path, bool readOnly, Use use)
{
    VMDK_DISK* disk = VmdkDiskAlloc();
    Require(disk != NULL);
    VmdkDiskInit(disk);
    int result = VmdkOpenFile(disk, path.c_str(), readOnly, VMDK_PARENT_REQUIRED);
    if (result == DISK_OK)
        result = use(disk);
    VmdkClose(disk);
    MemFree(disk);
    return result;
}

int CreateChild(const std::string& parent, const std::string& child, bool absolute)
{
    return WithDisk(parent, true, [&](VMDK_DISK* disk) {
        return VmdkCreateChild(disk, parent.c_str(), child.c_str(), absolute);
    });
}

// The whole disk as the library reads it: the descriptor at path, the extents at extentPaths
// when given. False when it does not open, a read fails or it is larger than any disk made.
// out keeps its capacity from input to input: fresh pages cost more than the reads.
bool ReadAll(const std::string& path, const TEXT_VIEW* extentPaths, std::vector<uint8_t>* out,
             bool* hasParent = NULL)
{
    out->reserve(kMaxDiskBytes);
    VMDK_DISK* disk = VmdkDiskAlloc();
    Require(disk != NULL);
    VmdkDiskInit(disk);
    bool read = false;
    if (VmdkOpen(disk, path.c_str(), true, extentPaths, VMDK_PARENT_REQUIRED) == DISK_OK) {
        uint64_t bytes = (uint64_t)disk->geometry.totalSectors * 512;
        read = bytes <= kMaxDiskBytes;
        if (read)
            out->resize((size_t)bytes);
        for (uint64_t at = 0; read && at < bytes; at += 65536) {
            uint32_t length = bytes - at < 65536 ? (uint32_t)(bytes - at) : 65536;
            read = VmdkRead(disk, at, length, out->data() + at) == DISK_OK;
        }
        if (hasParent != NULL)
            *hasParent = VmdkHasParent(disk);
        VmdkClose(disk);
    }
    MemFree(disk);
    return read;
}

struct Write {
    int disk;   // 0 g, 1 p, 2 c
    uint32_t offset;
    uint32_t length;
    uint32_t seed;
};

struct Patch {
    uint32_t file;
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct Plan {
    bool split = false;
    bool flat = false;
    bool grandparent = false;
    bool absolute = false;
    uint32_t cancelAt = 0;   // the progress call that cancels an operation; 0 never
    uint32_t sectors = 0;
    std::vector<Write> writes;
    std::vector<Patch> patches;
    bool hasText = false;
    std::string text;
    bool compressed = false;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Has(size_t n) const { return size_ - at_ >= n; }
    uint32_t Take(size_t n)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < n; i++)
            value |= (uint32_t)data_[at_++] << (8 * i);
        return value;
    }
    const uint8_t* Here() const { return data_ + at_; }
    void Skip(size_t n) { at_ += n; }
    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

bool ReadPlan(const uint8_t* data, size_t size, Plan* plan)
{
    Input in(data, size);
    if (!in.Has(2))
        return false;
    uint32_t layout = in.Take(1);
    plan->split = (layout & 1) != 0;
    plan->flat = (layout & 2) != 0;
    plan->grandparent = (layout & 4) != 0;
    plan->absolute = (layout & 8) != 0;
    plan->cancelAt = layout >> 4;
    // 1024 to 8192 sectors, now and then with a partial last grain.
    uint32_t size8 = in.Take(1);
    static const uint32_t kTails[4] = {0, 1, 64, 127};
    plan->sectors = 128 * (8 + (size8 & 63) % 57) - kTails[size8 >> 6];
    while (in.Has(1)) {
        uint32_t tag = in.Take(1) % 6;
        if (tag <= 2) {
            if (!in.Has(6))
                break;
            Write write;
            write.disk = (int)tag;
            write.offset = in.Take(3);
            write.length = in.Take(2);
            write.seed = in.Take(1);
            plan->writes.push_back(write);
        } else if (tag == 3) {
            if (!in.Has(5))
                break;
            Patch patch;
            patch.file = in.Take(1);
            patch.offset = in.Take(3);
            size_t length = in.Take(1);
            length = length < in.Left() ? length : in.Left();
            patch.bytes.assign(in.Here(), in.Here() + length);
            in.Skip(length);
            plan->patches.push_back(patch);
        } else if (tag == 5) {
            plan->compressed = true;
        } else {
            if (!in.Has(2))
                break;
            size_t length = in.Take(2);
            length = length < in.Left() ? length : in.Left();
            plan->hasText = true;
            plan->text.assign((const char*)in.Here(), length);
            in.Skip(length);
        }
    }
    return true;
}

// The writes of the disks from first to last (0 g, 1 p, 2 c), each clipped to the disk.
void ApplyWrites(const Plan& plan, int first, int last, const std::string& path)
{
    uint64_t bytes = (uint64_t)plan.sectors * 512;
    Require(WithDisk(path, false, [&](VMDK_DISK* disk) {
                for (const Write& write : plan.writes) {
                    if (write.disk < first || write.disk > last)
                        continue;
                    uint64_t offset = write.offset % bytes;
                    uint32_t length = (uint32_t)(write.length < bytes - offset ? write.length
                                                                               : bytes - offset);
                    std::vector<uint8_t> data = Pattern(length, write.seed, offset);
                    Require(VmdkWrite(disk, offset, length, data.data()) == DISK_OK);
                }
                return DISK_OK;
            }) == DISK_OK);
}

void CollectPath(const char* path, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(path);
}

std::string Substitute(const std::string& text, const std::string& base, const std::string& run)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'B' || text[i + 1] == 'R')) {
            out += text[i + 1] == 'B' ? base : run;
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

void PatchFile(const std::string& path, uint64_t offset, const void* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "r+b");
    Require(file != NULL);
    Require(fseeko(file, (off_t)offset, SEEK_SET) == 0);
    Require(fwrite(data, 1, size, file) == size);
    Require(fclose(file) == 0);
}

// p's descriptor replaced by the text: the whole descriptor file, or the embedded area (the
// text cut to the area, the rest zeros).
void ReplaceDescriptor(const std::string& path, const std::string& text, bool embedded)
{
    if (!embedded) {
        Require(FuzzWriteFile(path, text.data(), text.size()));
        return;
    }
    uint8_t raw[512];
    FILE* file = fopen(path.c_str(), "rb");
    Require(file != NULL && fread(raw, 1, sizeof(raw), file) == sizeof(raw));
    fclose(file);
    VMDK_SPARSE_HEADER header;
    VmdkSparseHeaderDecode(raw, &header);
    Require(header.descriptorOffset == 1 && header.descriptorSize <= 64);
    std::vector<uint8_t> area((size_t)header.descriptorSize * 512, 0);
    memcpy(area.data(), text.data(), text.size() < area.size() ? text.size() : area.size());
    PatchFile(path, 512, area.data(), area.size());
}

// The folder of the target: a valid disk that no run may change, and the run folders.
struct Home {
    FuzzFolder folder{"vmdk_chain_fuzz"};
    const std::string& base = folder.path;
    std::string outside;
    FileState outsideState;

    Home()
    {
        Require(!base.empty());
        outside = folder.File(kOutsideName);
        Require(CreateBase(outside, kOutsideSectors, false, false) == DISK_OK);
        Plan plan;
        plan.sectors = kOutsideSectors;
        plan.writes.push_back(Write{0, 70000, 4096, 7});
        ApplyWrites(plan, 0, 0, outside);
        struct stat info;
        Require(lstat(outside.c_str(), &info) == 0);
        outsideState = StateOf(info);
    }

    void RequireUntouched() const
    {
        FolderState now = Snapshot(base);
        Require(now.size() == 1 && now.count(kOutsideName) == 1 &&
                now.at(kOutsideName) == outsideState);
    }
};

// Disk contents, kept from input to input.
struct Buffers {
    std::vector<uint8_t> child;    // c before any operation
    std::vector<uint8_t> parent;   // p before any operation
    std::vector<uint8_t> result;   // what an operation made
};

// The run's files, and c as it read before any operation.
struct Run {
    const Plan& plan;
    Buffers& buffers;
    std::string folder;
    std::string g, p, c;
    const std::vector<uint8_t>& child;
    bool childRead = false;

    Run(const Plan& plan, Buffers& buffers) : plan(plan), buffers(buffers), child(buffers.child)
    {
    }
    std::string Path(const char* name) const { return folder + "/" + name; }
};

// Cancels an operation at the plan's progress call.
struct Progress {
    uint32_t cancelAt;
    uint32_t calls = 0;
    explicit Progress(const Run& run) : cancelAt(run.plan.cancelAt) {}
};

bool CountProgress(u64, u64, void* user)
{
    Progress* progress = static_cast<Progress*>(user);
    return ++progress->calls != progress->cancelAt;
}

TEXT_VIEW DeleteSuffix()
{
    TEXT_VIEW view = {FILE_REPLACE_DELETE_SUFFIX, (u32)strlen(FILE_REPLACE_DELETE_SUFFIX)};
    return view;
}

// The set's temporaries opened as a disk: its descriptor, and its extents when separate.
bool ReadSet(const VMDK_FILE_SET& set, std::vector<uint8_t>* out, bool* hasParent)
{
    Require(set.descriptor.active);
    std::vector<TEXT_VIEW> extents;
    for (u32 i = 0; i < set.extents.count; i++) {
        const TEXT_BUFFER& temporary = set.extents.items[i].temporary;
        extents.push_back(TEXT_VIEW{temporary.data, temporary.length});
    }
    return ReadAll(set.descriptor.entry.temporary.data, extents.empty() ? NULL : extents.data(),
                   out, hasParent);
}

void MakeIndependent(const Run& run)
{
    FolderState before = Snapshot(run.folder);
    VMDK_FILE_SET set;
    Progress progress(run);
    int result =
        VmdkMakeIndependent(run.c.c_str(), run.p.c_str(), &set, CountProgress, &progress);
    if (result == DISK_OK) {
        bool hasParent = true;
        Require(ReadSet(set, &run.buffers.result, &hasParent));
        Require(!hasParent);
        Require(!run.childRead || run.buffers.result == run.child);
    }
    Require(VmdkFileSetRollback(&set) == DISK_OK);
    Require(Snapshot(run.folder) == before);
}

void AbsorbParent(const Run& run)
{
    FolderState before = Snapshot(run.folder);
    VMDK_FILE_SET set;
    Progress progress(run);
    int result =
        VmdkAbsorbParent(run.c.c_str(), run.p.c_str(), run.plan.absolute, &set, CountProgress,
                         &progress);
    if (result == DISK_OK) {
        // The copies read through the grandparent, which may fail where c failed too.
        bool read = ReadSet(set, &run.buffers.result, NULL);
        Require(!run.childRead || (read && run.buffers.result == run.child));
    }
    Require(VmdkFileSetRollback(&set) == DISK_OK);
    Require(Snapshot(run.folder) == before);
}

// Merges child into parent; on success the parent's copies must read as expected. With commit
// the copies replace the parent's files.
int Merge(const Run& run, const std::string& child, const std::string& parent,
          const std::vector<uint8_t>* expected, bool commit)
{
    FolderState before = Snapshot(run.folder);
    FILE_REPLACE_GROUP group;
    FileReplaceGroupInit(&group);
    Progress progress(run);
    int result = VmdkMergeIntoParent(child.c_str(), parent.c_str(), &group, CountProgress,
                                     &progress);
    if (result == DISK_OK) {
        std::vector<TEXT_VIEW> extents;
        for (u32 i = 0; i < group.count; i++) {
            Require(group.items[i].active);
            const TEXT_BUFFER& temporary = group.items[i].entry.temporary;
            extents.push_back(TEXT_VIEW{temporary.data, temporary.length});
        }
        // A merge writes the child's grains only: a parent grain that did not read before
        // (when the child did not read either) still does not.
        bool read = ReadAll(parent, extents.data(), &run.buffers.result);
        Require(expected == NULL || (read && run.buffers.result == *expected));
    }
    if (result == DISK_OK && commit) {
        TEXT_VIEW suffix = DeleteSuffix();
        Require(FileReplaceGroupCommit(&group, &suffix, true, false) == DISK_OK);
    } else {
        Require(FileReplaceGroupRollback(&group) == DISK_OK);
        Require(Snapshot(run.folder) == before);
    }
    return result;
}

// A child that read before reads relinked too (its grandparent opened under p); after p went
// into g it reads as before.
void Relink(const Run& run, bool merged)
{
    FolderState before = Snapshot(run.folder);
    FILE_REPLACE_SLOT slot;
    Progress progress(run);
    int result = VmdkRelinkToGrandparent(run.c.c_str(), run.p.c_str(), run.plan.absolute, &slot,
                                         CountProgress, &progress);
    if (result == DISK_OK) {
        Require(slot.active);
        bool read = ReadAll(slot.entry.temporary.data, NULL, &run.buffers.result);
        Require(!run.childRead || read);
        Require(!merged || !run.childRead || run.buffers.result == run.child);
    }
    Require(FileReplaceSlotRollback(&slot) == DISK_OK);
    Require(Snapshot(run.folder) == before);
}

// The files that removing p would take are p's own, in the run folder.
void ListAndDelete(const Run& run)
{
    std::vector<std::string> files;
    if (VmdkListFiles(run.p.c_str(), CollectPath, &files) == DISK_OK) {
        for (const std::string& file : files) {
            size_t slash = file.rfind('/');
            Require(slash != std::string::npos && file.substr(0, slash) == run.folder);
        }
    }
    VmdkDeleteFiles(run.p.c_str(), false);
    VmdkDeleteFiles(run.c.c_str(), false);
}

// The base disk at path with the writes of the disks up to last. A stream-optimized disk takes
// no writes: they go into a plain disk first, which is then copied.
void MakeBase(const Run& run, const std::string& path, int last)
{
    const Plan& plan = run.plan;
    if (!plan.compressed || plan.split || plan.flat) {
        Require(CreateBase(path, plan.sectors, plan.split, plan.flat) == DISK_OK);
        ApplyWrites(plan, 0, last, path);
        return;
    }
    std::string plain = run.Path("plain.vmdk");
    Require(CreateBase(plain, plan.sectors, false, false) == DISK_OK);
    ApplyWrites(plan, 0, last, plain);
    DISK_HANDLE source;
    ImageHandleInit(&source);
    Require(ImageOpenByPath(&source, plain.c_str(), true) == DISK_OK);
    Require(CreateBase(path, plan.sectors, false, false, true, &source) == DISK_OK);
    ImageClose(&source);
    Require(remove(plain.c_str()) == 0);
}

// Makes g, p and c with their writes, then breaks p as the plan says.
void Build(Run* run, const Home& home)
{
    const Plan& plan = run->plan;
    run->g = run->Path("g.vmdk");
    run->p = run->Path("p.vmdk");
    run->c = run->Path("c.vmdk");
    // Ways out of the run folder that a descriptor may take.
    Require(symlink(home.base.c_str(), run->Path("up").c_str()) == 0);
    Require(symlink((std::string("../") + kOutsideName).c_str(),
                    run->Path("outside-link.vmdk").c_str()) == 0);
    if (plan.grandparent) {
        MakeBase(*run, run->g, 0);
        Require(CreateChild(run->g, run->p, plan.absolute) == DISK_OK);
        ApplyWrites(plan, 1, 1, run->p);
    } else {
        MakeBase(*run, run->p, 1);
    }
    Require(CreateChild(run->p, run->c, plan.absolute) == DISK_OK);
    ApplyWrites(plan, 2, 2, run->c);

    std::vector<std::string> files;
    Require(VmdkListFiles(run->p.c_str(), CollectPath, &files) == DISK_OK);
    bool embedded = files.size() == 1;
    if (!embedded)
        files.pop_back();   // the descriptor file: its text is what the plan's text replaces
    // The text first, while the header still says where the embedded area is.
    if (plan.hasText)
        ReplaceDescriptor(run->p, Substitute(plan.text, home.base, run->folder), embedded);
    for (const Patch& patch : plan.patches) {
        const std::string& file = files[patch.file % files.size()];
        struct stat info;
        Require(stat(file.c_str(), &info) == 0);
        uint64_t offset = patch.offset % ((uint64_t)info.st_size + 1);
        PatchFile(file, offset, patch.bytes.data(), patch.bytes.size());
    }
    run->childRead = ReadAll(run->c, NULL, &run->buffers.child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Home home;
    static Buffers buffers;
    Plan plan;
    if (size > kMaxInput || !ReadPlan(data, size, &plan))
        return 0;
    Run run(plan, buffers);
    run.folder = FuzzMakeFolder(home.folder.File("run_XXXXXX"));
    Require(!run.folder.empty());
    Build(&run, home);

    bool parentRead = ReadAll(run.p, NULL, &buffers.parent);
    TEXT_VIEW childView = {run.c.data(), (u32)run.c.size()};
    TEXT_BUFFER baseText = {NULL, 0, 0};
    VMDK_DESCRIPTOR* baseDescriptor = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    Require(baseDescriptor != NULL);
    // Every link of a child that opened resolves to a VMDK disk.
    int found = VmdkFindChainBase(&childView, &baseText, baseDescriptor);
    Require(found == DISK_OK || !run.childRead);
    if (found == DISK_OK) {
        Require(!baseDescriptor->hasParent);
        MemFree(baseText.data);
    }
    MemFree(baseDescriptor);

    MakeIndependent(run);
    Merge(run, run.c, run.p, run.childRead ? &run.child : NULL, false);
    AbsorbParent(run);
    bool merged = plan.grandparent &&
                  Merge(run, run.p, run.g, parentRead ? &buffers.parent : NULL, true) == DISK_OK;
    Relink(run, merged);
    ListAndDelete(run);

    FuzzRemoveTree(run.folder);
    home.RequireUntouched();
    return 0;
}
