/*
 * Formats, parses and stores the text of a change record. The text is a magic line followed by
 * keyword lines of numbers; each length number is followed by that many bytes and a newline. An
 * end line gives the counts of pairs, removals and made files. FormatChangeRecord writes the
 * sections in a fixed order and ParseChangeRecord reads them in that same order, skipping optional
 * sections whose keyword is absent. Create and rewrite both pass the marker through RecordedNow,
 * so the stored identities are those the files have at writing time.
 */
#include "vmtree/durable/change_record_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "disklib/base/file.h"
#include "vmtree/durable/record_fields.h"
#include "vmtree/durable/state_folder.h"
#include "vmtree/support/resolved_path.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

const char COMMIT_OPERATION_MERGE[] = "merge";
const char COMMIT_OPERATION_DELETE[] = "delete";
const char COMMIT_OPERATION_CREATE[] = "create";
// A record lists a few paths per disk; anything larger is no record of ours.
const RECORD_KIND CHANGE_RECORDS = {"changes", ".change", 4 << 20, false};

namespace {

// ParseChangeRecord compares the text's start with these bytes; sizeof minus 1 leaves out the
// terminating NUL.
const char kMagic[] = "VEK change record 1\n";

// The field's length goes on the line before it; the newline here ends the field.
void AppendField(std::string& out, const std::string& bytes)
{
    out += bytes;
    out += '\n';
}

// Four numbers in the order ReadIdentity reads them: device 2049, inode 17, size 0 and time 5 give
// "file 2049 17 0 5".
void AppendIdentity(std::string& out, const FILE_IDENTITY& identity)
{
    out += "file " + std::to_string(identity.device) + " " + std::to_string(identity.inode) +
           " " + std::to_string(identity.size) + " " + std::to_string(identity.modifiedNs) +
           "\n";
}

// An empty path is rejected, and so is one holding a NUL byte, which would cut the path short when
// it is handed to a C file call.
bool ReadPath(const std::string& text, size_t* at, u64 n, std::string* path)
{
    return ReadBytesField(text, at, n, path) && !path->empty() &&
           path->find('\0') == std::string::npos;
}

bool ReadIdentity(const std::string& text, size_t* at, FILE_IDENTITY* identity)
{
    u64 numbers[4];
    if (!ReadNumbersLine(text, at, "file", numbers, 4))
        return false;
    identity->device = numbers[0];
    identity->inode = numbers[1];
    identity->size = numbers[2];
    identity->modifiedNs = numbers[3];
    return true;
}

bool ReadPairs(const std::string& text, size_t* at, CHANGE_RECORD_TEXT* marker)
{
    u64 lengths[2];
    // Reads pair blocks until ReadNumbersLine takes the next line as no pair line; a pair line
    // whose fields are broken fails the whole parse.
    while (ReadNumbersLine(text, at, "pair", lengths, 2)) {
        COMMIT_PAIR pair;
        if (!ReadPath(text, at, lengths[0], &pair.target) ||
            !ReadPath(text, at, lengths[1], &pair.temporary) ||
            !ReadIdentity(text, at, &pair.targetWas) ||
            !ReadIdentity(text, at, &pair.temporaryWas))
            return false;
        marker->pairs.push_back(pair);
    }
    return true;
}

// The node's children as the change saw them; none listed in an older record.
bool ReadChildren(const std::string& text, size_t* at, CHANGE_RECORD_TEXT* marker)
{
    u64 count = 0;
    // Without a children line this succeeds and childrenListed stays false, so the children are
    // not written back either.
    if (!ReadNumbersLine(text, at, "children", &count, 1))
        return true;
    marker->childrenListed = true;
    u64 length = 0;
    std::string path;
    for (u64 i = 0; i < count; ++i) {
        if (!ReadNumbersLine(text, at, "child", &length, 1) || !ReadPath(text, at, length, &path))
            return false;
        marker->children.push_back(path);
    }
    return true;
}

bool ReadRemovals(const std::string& text, size_t* at, CHANGE_RECORD_TEXT* marker)
{
    u64 length = 0;
    // The whole removal section is optional. Children are read only after a node line, as
    // FormatChangeRecord writes them only inside that section.
    if (!ReadNumbersLine(text, at, "node", &length, 1))
        return true;
    if (!ReadPath(text, at, length, &marker->nodeVmx))
        return false;
    std::string path;
    FILE_IDENTITY identity;
    // Each removal carries an identity line; one without it fails the parse.
    while (ReadNumbersLine(text, at, "remove", &length, 1)) {
        if (!ReadPath(text, at, length, &path) || !ReadIdentity(text, at, &identity))
            return false;
        marker->removals.push_back(path);
        marker->removalsWere.push_back(identity);
    }
    return ReadChildren(text, at, marker);
}

// Each made file with its identity line, or (a record of an earlier version) none of them
// with one.
bool ReadMade(const std::string& text, size_t* at, CHANGE_RECORD_TEXT* marker)
{
    u64 length = 0;
    std::string path;
    // The identity line after each made path is optional; ReadIdentity failing here only leaves it
    // out.
    while (ReadNumbersLine(text, at, "made", &length, 1)) {
        if (!ReadPath(text, at, length, &path))
            return false;
        marker->made.push_back(path);
        FILE_IDENTITY identity;
        if (ReadIdentity(text, at, &identity))
            marker->madeWere.push_back(identity);
        // Once any identity has been read, there must be one for every made path so far. Made A
        // with an identity and then B without gives counts of 2 and 1, and fails; A without and B
        // with also fails, at B.
        if (marker->madeWere.size() != marker->made.size() && !marker->madeWere.empty())
            return false;
    }
    return marker->madeWere.empty() || marker->madeWere.size() == marker->made.size();
}

// A made file's identity as recorded, brought up to what the file is now while the name still
// holds the file the run made: the record then also sees the data written into it since.
FILE_IDENTITY MadeIdentityNow(const std::string& path, const FILE_IDENTITY& was)
{
    const FILE_IDENTITY now = IdentityOf(path);
    // An identity of inode 0 was never recorded and stays as it is, so whatever holds the name now
    // is not taken for the made file; the same holds when the name no longer holds the made file.
    return was.inode != 0 && IsStillMadeFile(now, was) ? now : was;
}

// The record with the identities of the files it names as they are now.
CHANGE_RECORD_TEXT RecordedNow(const CHANGE_RECORD_TEXT& marker)
{
    CHANGE_RECORD_TEXT recorded = marker;
    for (COMMIT_PAIR& pair : recorded.pairs) {
        // Pair and removal identities are always read again from the disk.
        pair.targetWas = IdentityOf(pair.target);
        pair.temporaryWas = IdentityOf(pair.temporary);
    }
    recorded.removalsWere.clear();
    for (const std::string& path : recorded.removals)
        recorded.removalsWere.push_back(IdentityOf(path));
    // Gives every made path a slot; slots missing from the marker start as default identities.
    recorded.madeWere.resize(recorded.made.size());
    for (size_t i = 0; i < recorded.made.size(); ++i)
        recorded.madeWere[i] = MadeIdentityNow(recorded.made[i], recorded.madeWere[i]);
    return recorded;
}

}  // namespace

// Sections in order: title, operation, commit, tree, since, pairs, vmx, node with its removals and
// children, made, end.
std::string FormatChangeRecord(const CHANGE_RECORD_TEXT& marker)
{
    std::string text = kMagic;
    const std::string titleBytes = WideToUtf8(marker.title);
    text += "title " + std::to_string(titleBytes.size()) + "\n";
    AppendField(text, titleBytes);
    // Left out when empty; the parser then leaves operation empty.
    if (!marker.operation.empty()) {
        text += "operation " + std::to_string(marker.operation.size()) + "\n";
        AppendField(text, marker.operation);
    }
    // A bare line; the parser only checks whether it comes next.
    if (marker.committing)
        text += "commit\n";
    // The tree line holds the path length, then the device and inode of the tree file's folder.
    text += "tree " + std::to_string(marker.treeFile.size()) + " " +
            std::to_string(marker.treeFolderDevice) + " " +
            std::to_string(marker.treeFolderInode) + "\n";
    AppendField(text, marker.treeFile);
    text += "since " + std::to_string(marker.sinceNs) + "\n";
    for (const COMMIT_PAIR& pair : marker.pairs) {
        text += "pair " + std::to_string(pair.target.size()) + " " +
                std::to_string(pair.temporary.size()) + "\n";
        AppendField(text, pair.target);
        AppendField(text, pair.temporary);
        AppendIdentity(text, pair.targetWas);
        AppendIdentity(text, pair.temporaryWas);
    }
    if (!marker.vmxBefore.empty()) {
        text += "vmx " + std::to_string(marker.vmxBefore.size()) + " " +
                std::to_string(marker.vmxAfter.size()) + "\n";
        AppendField(text, marker.vmxBefore);
        AppendField(text, marker.vmxAfter);
    }
    if (!marker.nodeVmx.empty() || !marker.removals.empty()) {
        text += "node " + std::to_string(marker.nodeVmx.size()) + "\n";
        AppendField(text, marker.nodeVmx);
        for (size_t i = 0; i < marker.removals.size(); ++i) {
            text += "remove " + std::to_string(marker.removals[i].size()) + "\n";
            AppendField(text, marker.removals[i]);
            // A removal without a stored identity still gets a default identity line, which keeps
            // the lines in step for ReadRemovals.
            AppendIdentity(text, i < marker.removalsWere.size() ? marker.removalsWere[i]
                                                                : FILE_IDENTITY());
        }
        if (marker.childrenListed) {
            text += "children " + std::to_string(marker.children.size()) + "\n";
            for (const std::string& child : marker.children) {
                text += "child " + std::to_string(child.size()) + "\n";
                AppendField(text, child);
            }
        }
    }
    for (size_t i = 0; i < marker.made.size(); ++i) {
        text += "made " + std::to_string(marker.made[i].size()) + "\n";
        AppendField(text, marker.made[i]);
        AppendIdentity(text, i < marker.madeWere.size() ? marker.madeWere[i] : FILE_IDENTITY());
    }
    // The parser checks these three counts against the lists it read.
    text += "end " + std::to_string(marker.pairs.size()) + " " +
            std::to_string(marker.removals.size()) + " " + std::to_string(marker.made.size()) +
            "\n";
    return text;
}

std::string PlantedLinkOnWaysOf(const CHANGE_RECORD_TEXT& marker)
{
    // Gathers every path the record names and returns the first link PlantedLinkOnWayTo reports,
    // or an empty string when there is none.
    std::vector<std::string> paths = marker.made;
    paths.insert(paths.end(), marker.removals.begin(), marker.removals.end());
    for (const COMMIT_PAIR& pair : marker.pairs) {
        paths.push_back(pair.target);
        paths.push_back(pair.temporary);
    }
    for (const std::string& path : {marker.nodeVmx, marker.vmxBefore, marker.vmxAfter,
                                    marker.treeFile})
        paths.push_back(path);
    for (const std::string& path : paths) {
        const std::string link = path.empty() ? std::string() : PlantedLinkOnWayTo(path);
        if (!link.empty())
            return link;
    }
    return std::string();
}

std::string RecordTreeFile(const std::wstring& dataFile)
{
    std::string path = WideToUtf8(dataFile);
    if (path.empty())
        return std::string();
    // A relative path is joined to the current folder before it is normalized: "trees/a.vmt" in
    // "/work" becomes "/work/trees/a.vmt".
    if (path[0] != '/') {
        char* folder = getcwd(nullptr, 0);
        if (folder == nullptr)
            return std::string();
        path = std::string(folder) + "/" + path;
        free(folder);
    }
    std::wstring normal;
    // Empty when normalization fails, as for an empty path or when getcwd fails.
    return NormalizePath(Utf8ToWide(path), normal) ? WideToUtf8(normal) : std::string();
}

bool FolderIdentityOf(const std::string& path, u64* device, u64* inode)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    // The folder is everything before the last slash; "/a" gives "/", and a path without a slash
    // gives false.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat64 info;
    if (stat64(folder.c_str(), &info) != 0)
        return false;
    *device = (u64)info.st_dev;
    *inode = (u64)info.st_ino;
    return true;
}

std::vector<std::wstring> ChangeRecordsOf(const std::wstring& dataFile)
{
    std::vector<std::wstring> records;
    const std::string treeFile = RecordTreeFile(dataFile);
    if (treeFile.empty())
        return records;
    // Named by the tree file's resolved path, whichever way the run reached it; a record of an
    // earlier version of the program by the path as it was typed.
    const std::vector<std::string> keys = {ResolvedPath(treeFile), treeFile};
    for (const std::string& path : RecordFilesOf(CHANGE_RECORDS, keys))
        records.push_back(Utf8ToWide(path));
    return records;
}

bool CreateChangeRecord(const std::wstring& dataFile, CHANGE_RECORD_TEXT* marker,
                        std::wstring* recordPath, std::wstring* folder, std::string* problem,
                        CRecordFile* held)
{
    *folder = Utf8ToWide(StateSubfolderPath(CHANGE_RECORDS.folder));
    std::string faultyFolder;
    marker->treeFile = RecordTreeFile(dataFile);
    if (marker->treeFile.empty() ||
        !FolderIdentityOf(marker->treeFile, &marker->treeFolderDevice,
                          &marker->treeFolderInode)) {
        *problem = "the tree data file's folder cannot be read";
        return false;
    }
    // Taken before formatting, so the first text written already carries the start time.
    marker->sinceNs = ChangeClockNow();
    CRecordFile unheld;
    // Without a caller's holder, the record lives only until this function returns.
    CRecordFile* record = held != nullptr ? held : &unheld;
    // Keyed by the resolved tree path, which is how ChangeRecordsOf looks records up.
    if (!record->Create(CHANGE_RECORDS, ResolvedPath(marker->treeFile),
                        FormatChangeRecord(RecordedNow(*marker)), problem, &faultyFolder)) {
        *folder = Utf8ToWide(faultyFolder);
        return false;
    }
    *recordPath = Utf8ToWide(record->Path());
    return true;
}

bool WriteChangeRecord(CRecordFile* record, const CHANGE_RECORD_TEXT& marker)
{
    // Where inodes do not survive a mount, a temporary is told from its target by its time.
    for (const COMMIT_PAIR& pair : marker.pairs)
        if (!MakeTimeDistinct(pair.temporary, pair.target))
            return false;
    return record->Rewrite(FormatChangeRecord(RecordedNow(marker)));
}

bool WriteChangeRecord(const std::wstring& recordPath, const CHANGE_RECORD_TEXT& marker)
{
    CRecordFile record;
    return record.Hold(CHANGE_RECORDS, WideToUtf8(recordPath), 0) &&
           WriteChangeRecord(&record, marker);
}

bool RecordMadeFile(CRecordFile* record, CHANGE_RECORD_TEXT* marker, const std::string& path)
{
    // Nothing is written, and true is returned, when the path is not listed as made or when
    // identities are not kept for every made path.
    const auto listed = std::find(marker->made.begin(), marker->made.end(), path);
    if (listed == marker->made.end() || marker->madeWere.size() != marker->made.size())
        return true;
    const FILE_IDENTITY made = IdentityOf(path);
    if (made.inode == 0)
        return false;
    marker->madeWere[listed - marker->made.begin()] = made;
    // Unlike WriteChangeRecord, this formats the marker as given, so every other identity stays as
    // stored.
    return record->Rewrite(FormatChangeRecord(*marker));
}

void SyncFoldersHolding(const std::vector<std::string>& paths)
{
    std::set<std::string> folders;
    for (const std::string& path : paths)
        if (folders.insert(path.substr(0, path.rfind('/') + 1)).second)
            FileSyncFolderOf(path.c_str());
}

bool RemoveChangeRecord(const std::wstring& recordPath)
{
    return RemoveRecordFile(WideToUtf8(recordPath));
}

bool SameTreeFile(const std::string& recorded, const std::string& treeFile)
{
    return SameResolvedPath(recorded, treeFile);
}

bool ParseChangeRecord(const std::string& text, CHANGE_RECORD_TEXT* marker)
{
    *marker = CHANGE_RECORD_TEXT();
    // Parsing starts just past the magic line.
    size_t at = sizeof(kMagic) - 1;
    if (text.compare(0, at, kMagic) != 0)
        return false;
    u64 numbers[3];
    std::string titleBytes;
    // The title goes through ReadBytesField rather than ReadPath, so it may be empty.
    if (!ReadNumbersLine(text, &at, "title", numbers, 1) ||
        !ReadBytesField(text, &at, numbers[0], &titleBytes))
        return false;
    if (ReadNumbersLine(text, &at, "operation", numbers, 1) &&
        !ReadPath(text, &at, numbers[0], &marker->operation))
        return false;
    const std::string commit = "commit\n";
    marker->committing = text.compare(at, commit.size(), commit) == 0;
    if (marker->committing)
        at += commit.size();
    // Three numbers: the path length, then the folder's device and inode.
    if (!ReadNumbersLine(text, &at, "tree", numbers, 3) ||
        !ReadPath(text, &at, numbers[0], &marker->treeFile))
        return false;
    marker->treeFolderDevice = numbers[1];
    marker->treeFolderInode = numbers[2];
    if (!ReadNumbersLine(text, &at, "since", &marker->sinceNs, 1))
        return false;
    if (!ReadPairs(text, &at, marker))
        return false;
    if (ReadNumbersLine(text, &at, "vmx", numbers, 2) &&
        (!ReadPath(text, &at, numbers[0], &marker->vmxBefore) ||
         !ReadPath(text, &at, numbers[1], &marker->vmxAfter)))
        return false;
    if (!ReadRemovals(text, &at, marker) || !ReadMade(text, &at, marker))
        return false;
    // The end counts must match the lists read, and the text must end right there; trailing bytes
    // reject the record.
    if (!ReadNumbersLine(text, &at, "end", numbers, 3) || numbers[0] != marker->pairs.size() ||
        numbers[1] != marker->removals.size() || numbers[2] != marker->made.size() ||
        at != text.size())
        return false;
    // The title is converted only once the whole text has parsed.
    marker->title = Utf8ToWide(titleBytes);
    return true;
}

bool ReadChangeRecord(const std::wstring& recordPath, CHANGE_RECORD_TEXT* marker)
{
    std::string text;
    // The read is capped at CHANGE_RECORDS.maxBytes, 4 << 20 = 4194304 bytes.
    return ReadRecordFile(WideToUtf8(recordPath), CHANGE_RECORDS.maxBytes, &text) &&
           ParseChangeRecord(text, marker);
}
