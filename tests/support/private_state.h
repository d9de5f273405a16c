// The user's state and configuration folders of a test program: fresh temporary folders set
// before its first test, so that no record a test makes reaches the real ones or those of
// another test program. Use PRIVATE_STATE_FOLDERS once, at namespace scope, in one file of a
// test program.
#ifndef TESTS_SUPPORT_PRIVATE_STATE_H
#define TESTS_SUPPORT_PRIVATE_STATE_H

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

class PrivateStateFolders : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder_.reset(new TempDir);
        for (const char* name : {"state", "config"})
            ASSERT_EQ(mkdir(folder_->File(name).c_str(), 0700), 0);
        setenv("XDG_STATE_HOME", folder_->File("state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder_->File("config").c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TempDir> folder_;
};

// XDG_STATE_HOME set to folder (made 0700 when missing) while the object lives: the records a
// test makes, or one run "on another computer", kept apart.
class ScopedStateHome {
public:
    explicit ScopedStateHome(const std::string& folder)
    {
        const char* old = getenv("XDG_STATE_HOME");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        mkdir(folder.c_str(), 0700);
        setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~ScopedStateHome()
    {
        if (had_)
            setenv("XDG_STATE_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    ScopedStateHome(const ScopedStateHome&) = delete;
    ScopedStateHome& operator=(const ScopedStateHome&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

#define PRIVATE_STATE_FOLDERS                       \
    ::testing::Environment* const g_privateState = \
        ::testing::AddGlobalTestEnvironment(new PrivateStateFolders)

#endif
