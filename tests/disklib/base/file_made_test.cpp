// The callback told of each new file a change makes: told once the file exists and before its
// first byte, and a file it refuses is removed again and its making fails.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "tests/support/temp_dir.h"

namespace {

struct TOLD {
    std::vector<std::string> paths;
    std::vector<long long> sizes;   // of each file when told (-1: not there)
    bool accept = true;
};

bool Tell(const char* path, void* user)
{
    TOLD* told = static_cast<TOLD*>(user);
    struct stat info;
    told->paths.push_back(path);
    told->sizes.push_back(stat(path, &info) == 0 ? (long long)info.st_size : -1);
    return told->accept;
}

// The callback set for one test, the one before it put back.
class ScopedTell {
public:
    explicit ScopedTell(TOLD* told) { FileSetMadeCallback(Tell, told, &previous_, &user_); }
    ~ScopedTell() { FileSetMadeCallback(previous_, user_); }

private:
    FILE_MADE_CALLBACK previous_ = nullptr;
    void* user_ = nullptr;
};

TEST(FileMade, ACopyIsToldEmptyAndARefusedOneIsRemoved)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        TempDir dir;
        WriteFileText(dir.File("source"), std::string(100000, 'x'));
        TOLD told;
        told.accept = accept;
        ScopedTell scoped(&told);
        EXPECT_EQ(FileCopyWithProgress(dir.File("source").c_str(), dir.File("copy").c_str(),
                                       nullptr, nullptr),
                  accept ? 0 : -1);
        EXPECT_EQ(told.paths, std::vector<std::string>{dir.File("copy")});
        EXPECT_EQ(told.sizes, std::vector<long long>{0}) << "told before the first byte";
        EXPECT_EQ(PathExists(dir.File("copy")), accept);
    }
}

TEST(FileMade, NoCallbackMakesTheFileAsBefore)
{
    TempDir dir;
    FILE* file = nullptr;
    ASSERT_TRUE(FileCreateTold(dir.File("new").c_str(), 0600, &file));
    EXPECT_TRUE(FileClose(file));
    EXPECT_TRUE(PathExists(dir.File("new")));
    EXPECT_FALSE(FileCreateTold(dir.File("new").c_str(), 0600, &file)) << "never taken over";
}

}  // namespace
