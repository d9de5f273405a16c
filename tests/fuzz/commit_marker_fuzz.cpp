// Commit markers from arbitrary bytes, as another program or a damaged disk may leave them:
// parsing never crashes, and a marker that parses is written back as a text that parses into
// the same marker. The seal is checked alike: whatever the bytes, unsealing never crashes, and
// a sealed text unseals to itself.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "vmtree/durable/commit_marker.h"
#include "vmtree/durable/record_seal.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool SameIdentity(const FILE_IDENTITY& a, const FILE_IDENTITY& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs;
}

void RequireSameMarker(const COMMIT_MARKER& a, const COMMIT_MARKER& b)
{
    Require(a.title == b.title && a.operation == b.operation && a.treeFile == b.treeFile);
    Require(a.treeFolderDevice == b.treeFolderDevice && a.treeFolderInode == b.treeFolderInode);
    Require(a.pairs.size() == b.pairs.size());
    for (size_t i = 0; i < a.pairs.size(); ++i) {
        Require(a.pairs[i].target == b.pairs[i].target);
        Require(a.pairs[i].temporary == b.pairs[i].temporary);
        Require(SameIdentity(a.pairs[i].targetWas, b.pairs[i].targetWas));
        Require(SameIdentity(a.pairs[i].temporaryWas, b.pairs[i].temporaryWas));
    }
    Require(a.vmxBefore == b.vmxBefore && a.vmxAfter == b.vmxAfter && a.nodeVmx == b.nodeVmx);
    Require(a.removals == b.removals && a.removalsWere.size() == b.removalsWere.size());
    for (size_t i = 0; i < a.removalsWere.size(); ++i)
        Require(SameIdentity(a.removalsWere[i], b.removalsWere[i]));
}

}  // namespace

// The seal's key is made in a folder of this run's own.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/vek-marker-fuzz-XXXXXX";
    Require(mkdtemp(folder) != nullptr);
    setenv("XDG_CONFIG_HOME", folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    std::string body;
    UnsealRecord(text, &body);
    RecordWithoutSeal(text);
    COMMIT_MARKER marker;
    if (!ParseCommitMarker(text, &marker))
        return 0;
    const std::string written = FormatCommitMarker(marker);
    COMMIT_MARKER again;
    Require(ParseCommitMarker(written, &again));
    RequireSameMarker(marker, again);
    std::string sealed;
    Require(SealRecord(written, &sealed));
    Require(UnsealRecord(sealed, &body) && body == written);
    return 0;
}
