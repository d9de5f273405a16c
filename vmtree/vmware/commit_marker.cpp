/*
 * Writes, reads and acts on the commit marker laid out in commit_marker.h. WriteCommitMarker turns
 * a COMMIT_MARKER into length-prefixed fields. ReadCommitMarker loads the file and hands it to
 * ParseMarker, which accepts only the section order the writer emits (title, pairs, optional vmx,
 * optional node with removes, end) and only counts that match. FinishInterruptedCommit redoes the
 * steps in a fixed order: each pair's rename, folder syncs, the .vmx name, the removals gated on
 * listed, and last the marker's own removal, so a failure at any earlier step leaves the marker
 * for the next run.
 */
#include "vmtree/vmware/commit_marker.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/model/file_replacing_write.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_text.h"

namespace {

const char kMagic[] = "VEK commit marker 1\n";
const char kMarkerSuffix[] = "_VEK_COMMIT";
// A marker lists a few paths per disk; anything near this size is no marker of ours.
const std::streamoff kMaxMarkerBytes = 16 << 20;

// The header before a field gives its length, so bytes may hold any value, a newline included; the
// trailing '\n' is only a check the reader makes.
void AppendField(std::string& out, const std::string& bytes)
{
    out += bytes;
    out += '\n';
}

// Reads "<word> <n>[ <m>]\n" at *at into numbers; false when the text is not that.
bool ReadHeader(const std::string& text, size_t* at, const char* word, size_t* numbers,
                size_t count)
{
    const std::string prefix = std::string(word) + " ";
    if (text.compare(*at, prefix.size(), prefix) != 0)
        return false;
    size_t position = *at + prefix.size();
    for (size_t i = 0; i < count; ++i) {
        size_t end = position;
        // At most nine digits per number, so strtoul cannot overflow; a tenth digit leaves end on
        // a digit instead of the separator, and the header is refused. Example: "pair 12 7\n"
        // gives numbers {12, 7} and moves *at past the newline.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - position < 9)
            ++end;
        char separator = i + 1 < count ? ' ' : '\n';
        if (end == position || end >= text.size() || text[end] != separator)
            return false;
        numbers[i] = std::strtoul(text.substr(position, end - position).c_str(), nullptr, 10);
        position = end + 1;
    }
    *at = position;
    return true;
}

// n bytes at *at followed by '\n'.
bool ReadField(const std::string& text, size_t* at, size_t n, std::string* field)
{
    // The first test keeps *at + n from overflowing, the second leaves room for the newline; a
    // length of zero reads an empty field.
    if (n > text.size() - *at || *at + n >= text.size() || text[*at + n] != '\n')
        return false;
    *field = text.substr(*at, n);
    *at += n + 1;
    return true;
}

bool ValidPath(const std::string& path)
{
    return !path.empty() && path.find('\0') == std::string::npos;
}

bool ParseMarker(const std::string& text, COMMIT_MARKER* marker)
{
    size_t at = sizeof(kMagic) - 1;
    if (text.compare(0, at, kMagic) != 0)
        return false;
    size_t lengths[2] = {0, 0};
    std::string titleBytes;
    if (!ReadHeader(text, &at, "title", lengths, 1) || !ReadField(text, &at, lengths[0], &titleBytes))
        return false;
    // On a failed parse the marker may hold a partial result; title is set only once the whole
    // text has been accepted.
    marker->pairs.clear();
    marker->removals.clear();
    marker->nodeVmx.clear();
    while (ReadHeader(text, &at, "pair", lengths, 2)) {
        COMMIT_PAIR pair;
        if (!ReadField(text, &at, lengths[0], &pair.target) ||
            !ReadField(text, &at, lengths[1], &pair.temporary) || !ValidPath(pair.target) ||
            !ValidPath(pair.temporary))
            return false;
        marker->pairs.push_back(pair);
    }
    marker->vmxBefore.clear();
    marker->vmxAfter.clear();
    // The vmx section is optional: a false ReadHeader skips it, but a header that is there must be
    // followed by two valid paths.
    if (ReadHeader(text, &at, "vmx", lengths, 2) &&
        (!ReadField(text, &at, lengths[0], &marker->vmxBefore) ||
         !ReadField(text, &at, lengths[1], &marker->vmxAfter) ||
         !ValidPath(marker->vmxBefore) || !ValidPath(marker->vmxAfter)))
        return false;
    // Remove entries are read only after a node header; the writer emits the node section only
    // when there are removals.
    if (ReadHeader(text, &at, "node", lengths, 1)) {
        if (!ReadField(text, &at, lengths[0], &marker->nodeVmx) || !ValidPath(marker->nodeVmx))
            return false;
        std::string path;
        while (ReadHeader(text, &at, "remove", lengths, 1)) {
            if (!ReadField(text, &at, lengths[0], &path) || !ValidPath(path))
                return false;
            marker->removals.push_back(path);
        }
    }
    size_t counts[2] = {0, 0};
    // The end counts must match what was read and nothing may follow, so a truncated or lengthened
    // file is refused.
    if (!ReadHeader(text, &at, "end", counts, 2) || counts[0] != marker->pairs.size() ||
        counts[1] != marker->removals.size() || at != text.size())
        return false;
    marker->title = Utf8ToWide(titleBytes);
    return true;
}

bool LinkExists(const std::string& path)
{
    struct stat64 info;
    // lstat64 does not follow a final link, so a dangling symlink still counts as present.
    return lstat64(path.c_str(), &info) == 0;
}

// One pair brought to its state after the commit.
bool FinishPair(const COMMIT_PAIR& pair)
{
    // A missing temporary means this pair was already renamed before the interruption, and the
    // pair counts as done.
    if (LinkExists(pair.temporary) && !FileRename(pair.temporary.c_str(), pair.target.c_str()))
        return false;
    const std::string displaced = pair.target + FILE_REPLACE_DELETE_SUFFIX;
    // Only beside a target that is there: without one, the displaced file is all there is.
    if (FileExists(pair.target.c_str()) && LinkExists(displaced))
        FileRemove(displaced.c_str());
    return true;
}

// A renamed .vmx under the name the tree gives it, and under that name only.
bool SettleVmxName(const COMMIT_MARKER& marker,
                   const std::function<bool(const std::string&)>& listed)
{
    if (marker.vmxBefore.empty())
        return true;
    // listed picks which of the two names to keep; when the tree names neither, no file is
    // touched.
    const bool afterNamed = listed(marker.vmxAfter);
    const std::string& named = afterNamed ? marker.vmxAfter : marker.vmxBefore;
    const std::string& other = afterNamed ? marker.vmxBefore : marker.vmxAfter;
    if (!afterNamed && !listed(marker.vmxBefore))
        return true;
    if (LinkExists(named)) {
        // A second name the operation added, or the old one it had yet to drop.
        if (FileIsSameFile(named.c_str(), other.c_str()) && FileRemove(other.c_str()))
            FileSyncFolderOf(other.c_str());
        return true;
    }
    if (!LinkExists(other))
        return true;
    // Only the other name is there, so it is renamed to the name the tree uses.
    if (!FileRename(other.c_str(), named.c_str()))
        return false;
    FileSyncFolderOf(named.c_str());
    return true;
}

}  // namespace

std::wstring CommitMarkerPath(const std::wstring& dataFile)
{
    // For example a data file tree.dat gives tree.dat_VEK_COMMIT.
    return dataFile.empty() ? std::wstring() : dataFile + Utf8ToWide(kMarkerSuffix);
}

bool WriteCommitMarker(const std::wstring& markerPath, const COMMIT_MARKER& marker)
{
    std::string text = kMagic;
    const std::string titleBytes = WideToUtf8(marker.title);
    text += "title " + std::to_string(titleBytes.size()) + "\n";
    AppendField(text, titleBytes);
    for (const COMMIT_PAIR& pair : marker.pairs) {
        text += "pair " + std::to_string(pair.target.size()) + " " +
                std::to_string(pair.temporary.size()) + "\n";
        AppendField(text, pair.target);
        AppendField(text, pair.temporary);
    }
    if (!marker.vmxBefore.empty()) {
        text += "vmx " + std::to_string(marker.vmxBefore.size()) + " " +
                std::to_string(marker.vmxAfter.size()) + "\n";
        AppendField(text, marker.vmxBefore);
        AppendField(text, marker.vmxAfter);
    }
    if (!marker.removals.empty()) {
        text += "node " + std::to_string(marker.nodeVmx.size()) + "\n";
        AppendField(text, marker.nodeVmx);
        for (const std::string& path : marker.removals) {
            text += "remove " + std::to_string(path.size()) + "\n";
            AppendField(text, path);
        }
    }
    text += "end " + std::to_string(marker.pairs.size()) + " " +
            std::to_string(marker.removals.size()) + "\n";
    return WriteFileReplacing(markerPath, text);
}

bool RemoveCommitMarker(const std::wstring& markerPath)
{
    CUtf8Buffer path(markerPath);
    if (!FileRemoveStale(path.Data()))
        return false;
    FileSyncFolderOf(path.Data());
    return true;
}

bool ReadCommitMarker(const std::wstring& markerPath, COMMIT_MARKER* marker)
{
    std::ifstream in(WideToUtf8(markerPath), std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxMarkerBytes)
        return false;
    in.seekg(0, std::ios::beg);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseMarker(text, marker);
}

COMMIT_RECOVERY FinishInterruptedCommit(const std::wstring& markerPath,
                                        const std::function<bool(const std::string&)>& listed,
                                        std::wstring* title)
{
    // A dangling link at the marker path also gets past this test; opening it then fails and it is
    // removed as unreadable.
    if (markerPath.empty() || !LinkExists(WideToUtf8(markerPath)))
        return COMMIT_NONE;
    COMMIT_MARKER marker;
    if (!ReadCommitMarker(markerPath, &marker)) {
        // The removal's result is not checked; an unreadable marker is reported with no rename
        // done.
        RemoveCommitMarker(markerPath);
        return COMMIT_UNREADABLE;
    }
    *title = marker.title;
    // Pairs are finished in marker order and the first failure stops, leaving the marker and the
    // later pairs for the next run.
    for (const COMMIT_PAIR& pair : marker.pairs) {
        if (!FinishPair(pair))
            return COMMIT_FAILED;
    }
    for (const COMMIT_PAIR& pair : marker.pairs)
        FileSyncFolderOf(pair.target.c_str());
    if (!SettleVmxName(marker, listed))
        return COMMIT_FAILED;
    // The node's files go only once the saved tree no longer names the node.
    bool removing = !marker.removals.empty() && !listed(marker.nodeVmx);
    if (removing) {
        for (const std::string& path : marker.removals)
            if (LinkExists(path))
                FileRemove(path.c_str());
    }
    // The marker goes only after every step, so a failure earlier or here keeps it.
    if (!RemoveCommitMarker(markerPath))
        return COMMIT_FAILED;
    // A removal whose save never happened leaves the node as it stands: nothing was finished.
    return marker.pairs.empty() && !removing ? COMMIT_NONE : COMMIT_FINISHED;
}
