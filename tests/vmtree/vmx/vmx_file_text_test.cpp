// The bound on what reading a .vmx takes: a file over 1 MiB or with a line over 16 KiB is
// refused at once and in bounded memory by every reader of .vmx files; a real one is read.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sanitizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmx_fixture.h"
#include "tests/support/watchdog.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_reader.h"
#include "vmtree/vmx/vmx_rewriter.h"

namespace {

const size_t kMiB = size_t(1) << 20;
const size_t kKiB = size_t(1) << 10;

// What every reader of a .vmx file makes of the file at path: true when all of them read it.
// Each must agree; the rewrite writes nothing when it refuses.
bool EveryReaderReads(const TempDir& dir, const std::string& path)
{
    const std::wstring vmx = Utf8ToWide(path);
    std::wstring state, nvram, name;
    std::vector<std::wstring> disks;
    const bool stateRead = ReadVmxStateAndNvram(vmx, state, nvram);
    const bool disksRead = ReadVmxDisksFromFile(vmx, disks, name, false);
    const std::string out = dir.File("rewritten.vmx");
    std::remove(out.c_str());
    const bool rewritten = RewriteVmxFile(vmx, disks, Utf8ToWide(out), disks, L"", L"", false,
                                          L"", false, nullptr, nullptr);
    EXPECT_EQ(stateRead, disksRead) << path;
    EXPECT_EQ(stateRead, rewritten) << path;
    EXPECT_EQ(rewritten, PathExists(out)) << path;
    return stateRead && disksRead && rewritten;
}

// size bytes of comment lines, each line (its LF included) lineBytes long but the last.
std::string CommentLines(size_t size, size_t lineBytes, const char* lineEnd = "\n")
{
    const std::string end(lineEnd);
    std::string line = "#" + std::string(lineBytes - 1 - end.size(), 'x') + end;
    std::string text;
    while (text.size() + line.size() <= size)
        text += line;
    if (text.size() < size)
        text += "#" + std::string(size - text.size() - 1, 'y');
    return text;
}

TEST(VmxFileText, SizesAtAndBeyondTheBounds)
{
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"a real machine", JoinLines(RealisticVmxLines(), false), true},
        {"a real machine in CR LF", JoinLines(RealisticVmxLines(), true), true},
        {"exactly 1 MiB of short lines", CommentLines(kMiB, 80), true},
        {"1 MiB + 1 of short lines", CommentLines(kMiB + 1, 80), false},
        {"a line of exactly 16 KiB", CommentLines(64 * kKiB, 16 * kKiB + 1), true},
        {"a line of 16 KiB in CR LF", CommentLines(64 * kKiB, 16 * kKiB + 2, "\r\n"), true},
        {"a line of 16 KiB + 1", CommentLines(64 * kKiB, 16 * kKiB + 2), false},
        {"a last line of 16 KiB + 1 without LF", "a = 1\n#" + std::string(16 * kKiB, 'z'),
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("m.vmx");
        WriteFileText(path, c.text);
        EXPECT_EQ(EveryReaderReads(dir, path), c.read) << c.name;
        EXPECT_EQ(VmxNotReadText(Utf8ToWide(path), TEXT_VMX_UNREADABLE),
                  c.read ? int(TEXT_VMX_UNREADABLE) : int(TEXT_VMX_TOO_LARGE))
            << c.name;
    }
}

TEST(VmxFileText, ARealMachineReadsAsBefore)
{
    TempDir dir;
    const std::string path = dir.File("m.vmx");
    WriteFileText(path, JoinLines(RealisticVmxLines(), true));
    std::wstring state, nvram, name;
    std::vector<std::wstring> disks;
    ASSERT_TRUE(ReadVmxStateAndNvram(Utf8ToWide(path), state, nvram));
    EXPECT_EQ(state, RealisticVmx::State());
    EXPECT_EQ(nvram, RealisticVmx::Nvram());
    ASSERT_TRUE(ReadVmxDisksFromFile(Utf8ToWide(path), disks, name, false));
    EXPECT_EQ(disks, RealisticVmx::Disks());
    EXPECT_EQ(name, RealisticVmx::DisplayName());
}

TEST(VmxFileText, AMissingFileIsUnreadableNotTooLarge)
{
    TempDir dir;
    EXPECT_EQ(VmxNotReadText(Utf8ToWide(dir.File("none.vmx")), TEXT_VMX_UNREADABLE),
              int(TEXT_VMX_UNREADABLE));
}

// A sparse 256 MiB file without a line break: refused within a second by every reader while
// the process may map no more than 256 MiB in all.
TEST(VmxFileText, AHugeFileWithoutLineBreaksIsRefusedAtOnceInBoundedMemory)
{
    TempDir dir;
    const std::string path = dir.File("huge.vmx");
    WriteFileText(path, "");
    ASSERT_EQ(truncate(path.c_str(), off_t(256 * kMiB)), 0);
    ExpectFinishesWithin(1, [&] {
        // The sanitizer's shadow memory alone is beyond any such limit.
        if (!kAddressSanitizer) {
            const rlimit limit = {rlim_t(256 * kMiB), rlim_t(256 * kMiB)};
            ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        }
        EXPECT_FALSE(EveryReaderReads(dir, path));
        EXPECT_EQ(VmxNotReadText(Utf8ToWide(path), TEXT_VMX_UNREADABLE),
                  int(TEXT_VMX_TOO_LARGE));
    });
}

}  // namespace
