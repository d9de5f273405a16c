// Test fixture helpers: a temporary folder removed at the end, file contents, peer tools.
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path of name inside the folder.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Writes bytes to a file (created or truncated); aborts the test on failure.
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
std::vector<unsigned char> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
bool PathExists(const std::string& path);
// Removes path and everything below it, as rm -rf does.
void RemoveFolderTree(const std::string& path);

// Runs a shell command; returns its exit status (-1 when it could not run) and its
// standard output (stderr joined) in *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);
// True when a program is found on PATH.
bool HaveTool(const std::string& name);
// Quotes a string for a POSIX shell.
std::string ShellQuote(const std::string& text);

#endif
