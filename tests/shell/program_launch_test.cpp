// Starting programs: the PATH lookup, the exact argument vector, no shell between, and no
// process left behind, also when the program cannot be started.
#include "shell/program_launch.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each row pairs a program name and a PATH value with the full list of paths to try, in order. A
// name without a slash is joined to every PATH directory in turn, and an empty entry (the "::" in
// "/a::/b") gives the bare name in its place. A name that contains a slash is the only candidate
// and is kept as it is, spaces included. An empty name gives no candidates.
TEST(ProgramCandidates, Table)
{
    struct Case {
        const char* program;
        const char* path;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"vmplayer", "/usr/bin:/opt/vm", {"/usr/bin/vmplayer", "/opt/vm/vmplayer"}},
        {"vmplayer", "/a::/b", {"/a/vmplayer", "vmplayer", "/b/vmplayer"}},
        {"./run", "/usr/bin", {"./run"}},
        {"/opt/x y/run", "/usr/bin", {"/opt/x y/run"}},
        {"", "/usr/bin", {}},
    };
    // The program name labels a failing row, since several rows share a PATH.
    for (const Case& c : cases) EXPECT_EQ(c.want, ProgramCandidates(c.program, c.path)) << c.program;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the file exists, waiting up to five seconds.
bool WaitForFile(const std::string& path)
{
    // 500 tries with 10 ms between them make the five seconds. The programs under test run
    // detached, so their output is only waited for, never joined.
    for (int i = 0; i < 500; ++i) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// No child of this process is left, running or a zombie.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// The script's name has a space in it. The script prints $0 and each argument in brackets, one per
// line. The argument holds blanks, a "$(...)" and a ';', so any shell between would split it or
// run the touch. Exactly two lines, and no "injected" file, show one argument passed byte for
// byte.
TEST(StartProgram, PassesTheArgumentAsItIsWithoutAShell)
{
    TempDir dir;
    const std::string script = dir.File("print args");
    const std::string out = dir.File("args.txt");
    // Output goes to a ".tmp" file that mv then renames, so WaitForFile can never see a
    // half-written file.
    WriteFileText(script, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                              out + ".tmp\"\n/bin/mv \"" + out + ".tmp\" \"" + out + "\"\n");
    chmod(script.c_str(), 0755);
    const std::string argument = "/vms/a b/$(touch " + dir.File("injected") + ");x.vmx";
    ASSERT_TRUE(StartProgram(script, argument));
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ("[" + script + "]\n[" + argument + "]\n", ReadAll(out));
    EXPECT_NE(0, access(dir.File("injected").c_str(), F_OK));
    // waitpid with WNOHANG fails with ECHILD only when this process has no children at all. A
    // child still running, or a zombie not yet reaped, makes this false.
    EXPECT_TRUE(NoChildLeft());
}

TEST(StartProgram, FindsAProgramThroughPath)
{
    TempDir dir;
    const std::string out = dir.File("found.txt");
    // Written aside and moved: the file appears only with its whole line.
    WriteFileText(dir.File("vek-test-tool"), "#!/bin/sh\necho \"found $1\" > \"" + out +
                                                 ".tmp\"\n/bin/mv \"" + out + ".tmp\" \"" + out +
                                                 "\"\n");
    chmod(dir.File("vek-test-tool").c_str(), 0755);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    // "/nonexistent" comes first, so the lookup has to pass over a directory that does not exist
    // before it reaches the temporary one.
    setenv("PATH", ("/nonexistent:" + dir.Path()).c_str(), 1);
    const bool started = StartProgram("vek-test-tool", "node.vmx");
    // PATH is put back before any assertion, so a failing ASSERT cannot leave it changed for later
    // tests.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ("found node.vmx\n", ReadAll(out));
}

TEST(StartProgram, AProgramThatCannotStartLeavesNoProcessBehind)
{
    // An absolute path that does not exist, a name no PATH directory holds, and an empty name.
    // Each start is still reported as true, and no child, running or zombie, is left afterwards.
    for (const char* program : {"/nonexistent/player", "no-such-program-vek", ""}) {
        EXPECT_TRUE(StartProgram(program, "x.vmx")) << program;
        EXPECT_TRUE(NoChildLeft()) << program;
    }
}

}  // namespace
