/*
 * Seals a record's text by adding a line "seal <64 hex digits>\n" that holds an HMAC-SHA256 of the
 * text under a per-user 32-byte key from the config folder, and later checks that line and strips
 * it. SealRecord makes the key at first use. UnsealRecord never makes one, so with the key missing
 * no record unseals. When several processes make the key at once, O_EXCL creation, retries and a
 * ten-second cut for files left short settle who makes it.
 */
#include "vmtree/durable/record_seal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "disklib/base/file.h"

namespace {

const size_t kKeyBytes = 32;
const size_t kDigestBytes = 32;
const char kSealTag[] = "seal ";
// A key file shorter than a key, older than this, was cut short while made: made anew.
const time_t kBrokenKeySeconds = 10;

std::string ConfigFolder()
{
    // XDG_CONFIG_HOME counts only when it is absolute; otherwise HOME, otherwise the password
    // entry. When none is known the result is empty, and LoadKey then fails.
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/vek";
    const char* home = getenv("HOME");
    std::string folder = home != nullptr && home[0] == '/' ? home : "";
    if (folder.empty()) {
        const struct passwd* user = getpwuid(geteuid());
        if (user == nullptr || user->pw_dir == nullptr)
            return std::string();
        folder = user->pw_dir;
    }
    return folder + "/.config/vek";
}

// Every folder of path from the top down, private to the user where made.
bool MakeFolders(const std::string& path)
{
    // Makes each prefix in turn: for "/home/u/.config/vek" it calls mkdir on "/home", "/home/u",
    // "/home/u/.config", then the whole path once find returns npos. Folders that already exist
    // are passed over.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

enum KEY_STATE { KEY_READ, KEY_MISSING, KEY_BROKEN, KEY_BAD };

// The key file: only a regular file of this user that nobody else may read or write.
KEY_STATE ReadKey(const std::string& path, unsigned char* key)
{
    // A link under the name fails to open and counts as KEY_BAD, not missing; O_NONBLOCK keeps a
    // fifo from blocking the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KEY_MISSING : KEY_BAD;
    struct stat info;
    KEY_STATE state = KEY_BAD;
    // Any group or other permission bit makes the key KEY_BAD, and it is never read.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 077) == 0) {
        // A size other than 32 bytes with a recent mtime is taken as a maker still writing
        // (KEY_MISSING, so the loop asks again). An older one was left short and is KEY_BROKEN.
        if ((size_t)info.st_size == kKeyBytes)
            state = pread(fd, key, kKeyBytes, 0) == (ssize_t)kKeyBytes ? KEY_READ : KEY_BAD;
        else if (info.st_mtime + kBrokenKeySeconds < time(nullptr))
            state = KEY_BROKEN;
        else
            state = KEY_MISSING;   // being made this moment: asked again
    }
    close(fd);
    return state;
}

// A new key under path, made exclusively and on the disk; false when another was there.
bool MakeKey(const std::string& path)
{
    unsigned char key[kKeyBytes];
    if (getrandom(key, sizeof(key), 0) != (ssize_t)sizeof(key))
        return false;
    // O_EXCL lets only one of several racing makers create the file. Any other maker gets false,
    // waits 10 ms and then reads the winner's key.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The key and its folder entry reach the disk before use. A key lost after sealing would make
    // those records fail to unseal.
    const bool written = write(fd, key, sizeof(key)) == (ssize_t)sizeof(key) && fsync(fd) == 0;
    close(fd);
    return written && FileSyncFolderOf(path.c_str());
}

// The user's key; made at first use when make is true.
bool LoadKey(bool make, unsigned char* key)
{
    const std::string folder = ConfigFolder();
    if (folder.empty() || (make && !MakeFolders(folder)))
        return false;
    const std::string path = folder + "/record.key";
    // A few tries: another process of this user may be making the key right now.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const KEY_STATE state = ReadKey(path, key);
        if (state == KEY_READ)
            return true;
        // Without make, a missing or broken key fails at once.
        if (state == KEY_BAD || !make)
            return false;
        // The short file is removed so that MakeKey's O_EXCL can create it again.
        if (state == KEY_BROKEN)
            unlink(path.c_str());
        if (MakeKey(path))
            continue;
        usleep(10000);
    }
    return false;
}

std::string Hex(const unsigned char* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

bool Digest(const unsigned char* key, const std::string& text, unsigned char* digest)
{
    unsigned int length = 0;
    // The length is checked to be 32, so SealLine always prints exactly 64 hex digits.
    return HMAC(EVP_sha256(), key, (int)kKeyBytes,
                reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest,
                &length) != nullptr &&
           length == kDigestBytes;
}

std::string SealLine(const unsigned char* key, const std::string& text)
{
    unsigned char digest[kDigestBytes];
    // Returns empty on failure, which SealRecord takes as failing.
    return Digest(key, text, digest) ? kSealTag + Hex(digest, sizeof(digest)) + "\n"
                                     : std::string();
}

}  // namespace

bool SealRecord(const std::string& text, std::string* sealed)
{
    unsigned char key[kKeyBytes];
    if (!LoadKey(true, key))
        return false;
    const std::string seal = SealLine(key, text);
    OPENSSL_cleanse(key, sizeof(key));
    if (seal.empty())
        return false;
    *sealed = text + seal;
    return true;
}

namespace {

// 5 bytes of "seal ", 64 hex digits and '\n': 70.
const size_t kSealBytes = sizeof(kSealTag) - 1 + 2 * kDigestBytes + 1;

bool EndsWithSealLine(const std::string& sealed)
{
    // Checks only the layout of the last 70 bytes; the loop stops before the final '\n'. Whether
    // the seal is right is left to UnsealRecord.
    if (sealed.size() < kSealBytes || sealed.back() != '\n')
        return false;
    const size_t at = sealed.size() - kSealBytes;
    if (sealed.compare(at, sizeof(kSealTag) - 1, kSealTag) != 0)
        return false;
    for (size_t i = at + sizeof(kSealTag) - 1; i + 1 < sealed.size(); ++i)
        if (!((sealed[i] >= '0' && sealed[i] <= '9') || (sealed[i] >= 'a' && sealed[i] <= 'f')))
            return false;
    return true;
}

}  // namespace

std::string RecordWithoutSeal(const std::string& sealed)
{
    // Text that does not end in a seal line comes back unchanged, and nothing is verified.
    return EndsWithSealLine(sealed) ? sealed.substr(0, sealed.size() - kSealBytes) : sealed;
}

bool UnsealRecord(const std::string& sealed, std::string* text)
{
    if (!EndsWithSealLine(sealed))
        return false;
    const std::string body = sealed.substr(0, sealed.size() - kSealBytes);
    // given is the whole seal line, tag and '\n' included, the same form that SealLine produces
    // for comparison.
    const std::string given = sealed.substr(body.size());
    unsigned char key[kKeyBytes];
    if (!LoadKey(false, key))
        return false;
    const std::string expected = SealLine(key, body);
    OPENSSL_cleanse(key, sizeof(key));
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (expected.size() != given.size() ||
        CRYPTO_memcmp(expected.data(), given.data(), given.size()) != 0)
        return false;
    *text = body;
    return true;
}
