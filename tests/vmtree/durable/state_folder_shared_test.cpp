// The user's state folder set inside a group's folder (root:team 2775) that another account of
// the group may write, or itself open to the group: whatever that account moved away or put in place before the program
// looks, nothing is made in a folder of the user's that a link leads to, and the refusal names
// the folder at fault and what is wrong with it.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/team_accounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vm_folder_fixture.h"
#include "vmtree/durable/state_folder.h"

namespace {

const uid_t USER_ID = TEAM_USER_ID;
const uid_t OTHER_ID = TEAM_OTHER_ID;

struct Places {
    std::string team;      // the group's folder
    std::string state;     // XDG_STATE_HOME
    std::string priv;      // the user's private folder
};

struct SharedStateCase {
    const char* name;
    // Made as root before the accounts act: the state folder (below the test's folder, which
    // only root may write) and its own mode.
    const char* stateName;
    mode_t stateMode;
    // What the other account does (as that account), with the places known.
    std::function<bool(const Places&)> other;
    // The folder the refusal names, as a function of the places, and what it says.
    std::function<std::string(const Places&)> atFault;
    const char* what;
};

const SharedStateCase kCases[] = {
    {"vek moved away from a state folder the group may write", "state", 02775,
     [](const Places& p) {
         return rename((p.state + "/vek").c_str(), (p.state + "/aside").c_str()) == 0;
     },
     [](const Places& p) { return p.state; }, "others can write in it"},
    {"a link to the user's private folder at vek", "state", 02775,
     [](const Places& p) {
         return rename((p.state + "/vek").c_str(), (p.state + "/aside").c_str()) == 0 &&
                symlink(p.priv.c_str(), (p.state + "/vek").c_str()) == 0;
     },
     [](const Places& p) { return p.state; }, "others can write in it"},
    {"a private state folder swapped for a link in the group's folder", "team/state", 0700,
     [](const Places& p) {
         return rename(p.state.c_str(), (p.team + "/aside").c_str()) == 0 &&
                symlink(p.priv.c_str(), p.state.c_str()) == 0;
     },
     [](const Places& p) { return p.team; }, "others can write in it"},
    {"a private state folder moved away from the group's folder", "team/state", 0700,
     [](const Places& p) { return rename(p.state.c_str(), (p.team + "/aside").c_str()) == 0; },
     [](const Places& p) { return p.team; }, "others can write in it"},
};

}  // namespace

TEST(StateFolderShared, NothingIsMadeThroughWhatTheOtherAccountPutInPlace)
{
    if (!CanActAsTeamAccounts())
        GTEST_SKIP() << "acting as two accounts needs root";
    for (const SharedStateCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        Places places;
        places.team = dir.File("team");
        places.state = dir.File(c.stateName);
        places.priv = dir.File("home/private");
        const std::string report = dir.File("report");
        const std::string user = std::to_string(USER_ID);
        ASSERT_TRUE(MakeTeamFolder(places.team));
        ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(places.priv) + " " +
                        ShellQuote(places.state + "/vek/changes") + " " + ShellQuote(report) +
                        " && chmod -R 700 " + ShellQuote(dir.File("home")) + " " +
                        ShellQuote(places.state) + " " + ShellQuote(report) + " && chown -R " +
                        user + ":" + std::to_string(TEAM_GROUP_ID) + " " +
                        ShellQuote(dir.File("home")) + " " + ShellQuote(places.state) + " " +
                        ShellQuote(report)),
                  0);
        ASSERT_EQ(chmod(places.state.c_str(), c.stateMode), 0);
        const auto privateBefore = FolderState(places.priv);

        ASSERT_EQ(RunAsTeamAccount(OTHER_ID, "", [&] { return c.other(places) ? 0 : 1; }), 0);
        const int opened = RunAsTeamAccount(USER_ID, places.state, [&] {
            int refused = 0;
            for (const char* subfolder : {"changes", "copies"}) {
                std::string problem;
                std::string atFault;
                const int fd = OpenStateSubfolder(subfolder, &problem, &atFault);
                if (fd >= 0) {
                    close(fd);
                    continue;
                }
                ++refused;
                WriteFileText(report + "/" + subfolder, atFault + "\n" + problem);
            }
            return refused;
        });

        EXPECT_EQ(opened, 2) << "opened in spite of the other account";
        for (const char* subfolder : {"changes", "copies"})
            EXPECT_EQ(ReadFileText(report + "/" + subfolder),
                      c.atFault(places) + "\n" + c.what)
                << subfolder;
        EXPECT_EQ(FolderState(places.priv), privateBefore);
        // Nothing made in the state folder either, where the other account may take it.
        EXPECT_FALSE(PathExists(places.state + "/vek/copies"));
        EXPECT_FALSE(PathExists(places.team + "/aside/vek/copies"));
    }
}
