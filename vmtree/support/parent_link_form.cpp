/*
 * Converts a child disk's parent link between absolute and relative forms against the disk's
 * folder. Each conversion first checks the link with IsValidPath. Only BrowsedParentLink changes
 * the caller's form flag.
 */
#include "vmtree/support/parent_link_form.h"

#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

// The folder that holds the disk, with its trailing '/'.
std::wstring DiskFolder(const std::wstring& diskPath)
{
    std::wstring folder;
    SplitPath(diskPath, &folder, nullptr);
    return folder;
}

}  // namespace

bool ParentLinkStartsAbsolute(const std::wstring& link)
{
    return IsValidPath(link) ? IsAbsolutePath(link) : true;
}

bool ParentLinkToAbsolute(const std::wstring& diskPath, const std::wstring& link,
                          std::wstring& out)
{
    if (!IsValidPath(link)) return false;
    if (IsAbsolutePath(link)) {
        out = link;
        return true;
    }
    // For disk /vm/child.vmdk and link ../base.vmdk, the folder plus link gives /vm/../base.vmdk,
    // which NormalizePath reduces.
    return NormalizePath(DiskFolder(diskPath) + link, out);
}

bool ParentLinkToRelative(const std::wstring& diskPath, const std::wstring& link,
                          std::wstring& out)
{
    if (!IsValidPath(link)) return false;
    // A relative link is already in relative form, and a path on another volume has no relative
    // form, so both pass through unchanged.
    if (!IsAbsolutePath(link) || !SameVolume(diskPath, link)) {
        out = link;
        return true;
    }
    ToRelativePath(diskPath, link, out);
    return true;
}

bool BrowsedParentLink(const std::wstring& diskPath, const std::wstring& chosen,
                       bool& absoluteForm, std::wstring& link)
{
    // Choosing the disk itself leaves both link and absoluteForm as they were.
    if (WideEquals(chosen, diskPath)) return false;
    if (absoluteForm) {
        link = chosen;
    } else if (!SameVolume(diskPath, chosen)) {
        link = chosen;
        // The flag follows the text now shown, so the field's form matches the absolute path it
        // holds.
        absoluteForm = true;
    } else {
        ToRelativePath(diskPath, chosen, link);
    }
    return true;
}

bool IsWritableParentLink(const std::wstring& link)
{
    return !link.empty() && IsValidPath(link);
}
