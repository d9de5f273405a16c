/*
 * Builds fake VM folders for tests and inspects them afterwards. BuildVmFolder writes the config,
 * an nvram file and, for a suspended machine, the suspend files. Each disk comes from a
 * per-program store that runs qemu-img only the first time a disk spec is asked for. RawDigest
 * digests a disk through a raw conversion, and it can share results among workers in a folder. The
 * remaining functions read back state for assertions.
 */
#include "tests/support/vm_folder_fixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "tests/support/content_digest.h"
#include "tests/support/raw_digest_cache.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmss_builder.h"

namespace {

// Only scsi0 and sata0 get controller lines; each disk adds its slot's present and fileName lines.
// A suspended machine also gets a checkpoint line naming the vmss file that BuildSuspendedFiles
// writes.
std::string VmxText(const VmFolderSpec& spec)
{
    std::string text = ".encoding = \"UTF-8\"\nconfig.version = \"8\"\n";
    if (spec.virtualHwVersion)
        text += "virtualHW.version = \"14\"\n";
    text += "displayName = \"" + spec.displayName + "\"\nmemsize = \"256\"\n";
    text += "scsi0.present = \"TRUE\"\nscsi0.virtualDev = \"lsilogic\"\n";
    text += "sata0.present = \"TRUE\"\n";
    for (const VmDiskSpec& disk : spec.disks) {
        text += disk.slot + ".present = \"TRUE\"\n";
        text += disk.slot + ".fileName = \"" + disk.name + "\"\n";
    }
    text += "nvram = \"vm.nvram\"\n";
    if (spec.suspended)
        text += "checkpoint.vmState = \"vm-1.vmss\"\n";
    return text;
}

// The first MiB gets the pattern and the MiB before the last gets pattern+1: with mib 8, those are
// 0 to 1 MiB and 6 to 7 MiB. Only the VMDK files remain.
void BuildDisk(const std::string& folder, const VmDiskSpec& disk, unsigned mib)
{
    std::string raw = folder + "/" + disk.name + ".raw";
    std::string size = std::to_string(mib) + "M";
    ASSERT_EQ(RunCommand("qemu-img create -q -f raw " + ShellQuote(raw) + " " + size), 0);
    ASSERT_TRUE(QemuWritePattern(raw, disk.pattern, 0, 1 << 20));
    ASSERT_TRUE(QemuWritePattern(raw, disk.pattern + 1, (mib - 2) << 20, 1 << 20));
    ASSERT_EQ(RunCommand("qemu-img convert -q -f raw -O vmdk -o subformat=" + disk.subformat +
                         " " + ShellQuote(raw) + " " + ShellQuote(folder + "/" + disk.name)),
              0);
    std::remove(raw.c_str());
}

// Disks built once per test program, kept until it ends, and copied into every folder that
// asks for the same ones: starting qemu, not the few MiB of data, is what a folder costs.
class BuiltDisks {
public:
    BuiltDisks() : store_(new TempDir) {}
    // Forked workers share the store and end without removing it.
    ~BuiltDisks()
    {
        if (getpid() == owner_)
            delete store_;
    }
    // Copies disk's files into folder, building them on first use.
    void CopyInto(const std::string& folder, const VmDiskSpec& disk, unsigned mib)
    {
        // The key holds every input BuildDisk uses, and it is hashed into a file name in the
        // store.
        const std::string key = disk.name + "|" + disk.subformat + "|" +
                                std::to_string(disk.pattern) + "|" + std::to_string(mib);
        const std::string built = store_->File(std::to_string(std::hash<std::string>()(key)));
        if (access(built.c_str(), F_OK) != 0)
            Build(built, disk, mib);
        // Copying "built/." copies the folder's contents rather than the folder itself.
        ASSERT_EQ(RunCommand("cp -R --reflink=auto --sparse=always " + ShellQuote(built) +
                             "/. " + ShellQuote(folder)),
                  0);
    }

private:
    // Built aside, then put in place in one step: forked workers may build the same disk at
    // once. renameat, as test programs count or fail their calls of rename.
    void Build(const std::string& built, const VmDiskSpec& disk, unsigned mib)
    {
        TempDir aside;
        const std::string staged = aside.File("disk");
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(staged)), 0);
        BuildDisk(staged, disk, mib);
        // When another worker's folder is already in place, the rename fails because the target is
        // a non-empty folder; that is accepted as long as the target exists.
        if (renameat(AT_FDCWD, staged.c_str(), AT_FDCWD, built.c_str()) != 0) {
            ASSERT_EQ(access(built.c_str(), F_OK), 0) << "cannot keep " << built;
        }
    }

    TempDir* store_;
    pid_t owner_ = getpid();
};

// The vmsd takes the vmx name without its extension, so vm.vmx gives vm.vmsd. The vmem is empty or
// 200000 bytes, depending on emptyVmem.
void BuildSuspendedFiles(const std::string& folder, const VmFolderSpec& spec,
                         const std::string& vmx)
{
    VmssLayout layout;
    layout.groups.push_back(DecoyGroup("memory", 300));
    layout.groups.push_back({"Snapshot", SnapshotGroupData(vmx, 8192)});
    WriteFileBytes(folder + "/vm-1.vmss", BuildVmss(&layout));
    std::string vmem = spec.emptyVmem ? "" : std::string(200000, 'm');
    WriteFileText(folder + "/vm-1.vmem", vmem);
    WriteFileText(folder + "/" + spec.vmxName.substr(0, spec.vmxName.rfind('.')) + ".vmsd",
                  ".encoding = \"UTF-8\"\n");
}

}  // namespace

// Each disk has a distinct subformat, controller and pattern byte, so a mix-up between disks
// shows.
VmFolderSpec ThreeDiskSpec()
{
    VmFolderSpec spec;
    spec.disks = {{"disk1.vmdk", "monolithicSparse", "scsi0:0", 0x11},
                  {"disk2.vmdk", "twoGbMaxExtentSparse", "sata0:0", 0x22},
                  {"disk3.vmdk", "streamOptimized", "ide0:0", 0x33}};
    return spec;
}

// RunCommand's 2>&1 comes after the redirection, so errors also go to /dev/null; only the exit
// status counts.
bool QemuWritePattern(const std::string& disk, int pattern, uint64_t offset, uint64_t length)
{
    std::string command = "write -P " + std::to_string(pattern) + " " + std::to_string(offset) +
                          " " + std::to_string(length);
    return RunCommand("qemu-io -c " + ShellQuote(command) + " " + ShellQuote(disk) +
                      " > /dev/null") == 0;
}

void BuildVmFolder(const std::string& folder, const VmFolderSpec& spec)
{
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    // A function-local static, so its store lasts for the whole test program.
    static BuiltDisks builtDisks;
    for (const VmDiskSpec& disk : spec.disks)
        builtDisks.CopyInto(folder, disk, spec.diskMiB);
    std::string vmx = VmxText(spec);
    WriteFileText(folder + "/" + spec.vmxName, vmx);
    WriteFileText(folder + "/vm.nvram", "nvram bytes");
    if (spec.suspended)
        BuildSuspendedFiles(folder, spec, vmx);
}

namespace {

std::string QemuRawDigest(const std::string& disk)
{
    TempDir scratch;
    std::string raw = scratch.File("contents.raw");
    const int status = RunCommand("qemu-img convert -O raw " + ShellQuote(disk) + " " +
                                  ShellQuote(raw));
    const std::string digest = status == 0 ? ContentDigest(raw) : "";
    std::remove(raw.c_str());  // leaves the folder empty for a cheap removal
    return digest;
}

}  // namespace

// With a folder set, a disk whose files hold the same bytes as an earlier disk reuses that digest
// without running qemu.
std::string RawDigest(const std::string& disk)
{
    if (RawDigestFolder().empty())
        return QemuRawDigest(disk);
    const std::string entry = RawDigestFolder() + "/" + DiskFilesKey(disk);
    if (PathExists(entry))
        return ReadFileText(entry);
    const std::string digest = QemuRawDigest(disk);
    // A failed conversion is not stored, so a later call tries again; the pid-named temporary and
    // the rename keep other workers from seeing a partial entry.
    if (!digest.empty()) {
        // Whole or not at all, whichever worker writes first.
        const std::string temporary = entry + "." + std::to_string(getpid());
        WriteFileText(temporary, digest);
        std::rename(temporary.c_str(), entry.c_str());
    }
    return digest;
}

// Maps each path from find to its type, octal mode, numeric owner and link target, then appends
// the digest FolderDigests gives under the same key.
std::map<std::string, std::string> FolderState(const std::string& folder)
{
    std::string list;
    RunCommand("cd " + ShellQuote(folder) + " && find . -printf '%p|%y %m %U %l\\n'", &list);
    std::map<std::string, std::string> state;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        const std::string line = list.substr(start, end - start);
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            state[line.substr(0, bar)] = line.substr(bar + 1);
        start = end + 1;
    }
    for (const auto& file : FolderDigests(folder))
        state[file.first] += " " + file.second;
    return state;
}

std::vector<std::string> LeftoverTemporaries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : FolderDigests(folder))
        if (entry.first.find("_VEK_TEMP") != std::string::npos ||
            entry.first.find("_VEK_DEL") != std::string::npos)
            found.push_back(entry.first);
    return found;
}

std::string QemuBackingFile(const std::string& disk)
{
    std::string output;
    // Finds the first full-backing-filename by text search; returns empty when qemu reports none
    // or fails.
    RunCommand("qemu-img info --output=json " + ShellQuote(disk), &output);
    const std::string key = "\"full-backing-filename\": \"";
    size_t at = output.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    std::string path = output.substr(at, output.find('"', at) - at);
    std::string normal;
    // realpath -m resolves the path even when parts of it do not exist.
    RunCommand("realpath -m " + ShellQuote(path), &normal);
    while (!normal.empty() && normal.back() == '\n')
        normal.pop_back();
    return normal;
}

std::string XPath(const std::string& file, const std::string& expression)
{
    std::string output;
    if (RunCommand("xmllint --xpath " + ShellQuote(expression) + " " + ShellQuote(file) +
                       " 2>/dev/null",
                   &output) != 0)
        return "";
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::map<std::string, std::string> FilesWithAccess(const std::string& folder)
{
    auto files = FolderDigests(folder);
    for (auto& file : files) {
        struct stat info;
        // lstat describes a link itself; to_string prints the mode in decimal, so 0644 appears as
        // 420.
        if (lstat((folder + "/" + file.first).c_str(), &info) == 0)
            file.second += " " + std::to_string(info.st_mode & 07777) + " " +
                           std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    }
    return files;
}
