// The parent link of a child disk as the user edits it: its absolute and relative forms
// against the folder that holds the disk, a browsed file put in the form in use, and whether
// a typed link may be written at all. Plain text work: nothing here touches the file system.
#ifndef VMTREE_SUPPORT_PARENT_LINK_FORM_H
#define VMTREE_SUPPORT_PARENT_LINK_FORM_H

#include <string>

// The form a link is shown in first: absolute for an absolute link, and also for a link that
// is no valid path (nothing can be made relative of it).
bool ParentLinkStartsAbsolute(const std::wstring& link);

// The link in absolute form: an absolute link as it is, a relative one taken against the
// folder of diskPath and normalised (an empty link gives that folder). False, out untouched,
// when the link is no valid path or cannot be normalised.
bool ParentLinkToAbsolute(const std::wstring& diskPath, const std::wstring& link,
                          std::wstring& out);
// The link in relative form against the folder of diskPath. A link that is not absolute, or
// lies on another volume, stays as it is. False, out untouched, when the link is no valid path.
bool ParentLinkToRelative(const std::wstring& diskPath, const std::wstring& link,
                          std::wstring& out);

// A file chosen in the file dialog, put into the link field. False when the field keeps its
// text: the chosen file is the disk itself. Otherwise link is the chosen path in the form in
// use; in relative form a file on another volume is shown absolute and the form turns absolute.
bool BrowsedParentLink(const std::wstring& diskPath, const std::wstring& chosen,
                       bool& absoluteForm, std::wstring& link);

// A link may be written only when it names something: not empty, and a valid path.
bool IsWritableParentLink(const std::wstring& link);

#endif
