// Records of changes under way from arbitrary bytes, as a damaged disk or a program that is
// not ours may leave them in the state folder: parsing never crashes, and a record that parses
// is written back as a text that parses into the same record, whether it had begun its
// commit, its time and the files it may have made (with their identities) included.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "vmtree/durable/change_record_text.h"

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

void RequireSameRecord(const CHANGE_RECORD_TEXT& a, const CHANGE_RECORD_TEXT& b)
{
    Require(a.title == b.title && a.operation == b.operation && a.treeFile == b.treeFile);
    Require(a.committing == b.committing && a.sinceNs == b.sinceNs);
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
    Require(a.made == b.made);
    // A record of an earlier version has no identities of its made files; written back, each
    // is "not made yet".
    for (size_t i = 0; i < b.madeWere.size(); ++i)
        Require(SameIdentity(i < a.madeWere.size() ? a.madeWere[i] : FILE_IDENTITY(),
                             b.madeWere[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    CHANGE_RECORD_TEXT record;
    if (!ParseChangeRecord(text, &record))
        return 0;
    const std::string written = FormatChangeRecord(record);
    CHANGE_RECORD_TEXT again;
    Require(ParseChangeRecord(written, &again));
    RequireSameRecord(record, again);
    // Written once more, the text is the same: nothing drifts from write to write.
    Require(FormatChangeRecord(again) == written);
    return 0;
}
