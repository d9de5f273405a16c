// Digests of file contents for tests that compare folders before and after a change, taken in
// the test's own process: a shell and a hashing tool per call cost more than the hashing.
#ifndef TESTS_SUPPORT_CONTENT_DIGEST_H
#define TESTS_SUPPORT_CONTENT_DIGEST_H

#include <map>
#include <string>

// 64 hex digits that depend only on the file's bytes and length: a hole and written zeros
// digest alike, so sparse and full copies of one content compare equal. Not for defence
// against forged collisions, only to tell contents apart. "" when the file cannot be read.
std::string ContentDigest(const std::string& path);

// Every regular file below folder (links and other special files left out), named
// "./relative/path" as find names them, with its ContentDigest.
std::map<std::string, std::string> FolderDigests(const std::string& folder);

#endif
