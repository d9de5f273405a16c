// Indices of the message table that the node operations show.
#ifndef VMTREE_NODEOPS_NODE_TEXTS_H
#define VMTREE_NODEOPS_NODE_TEXTS_H

enum {
    TEXT_VMX_UNREADABLE = 61,
    // The program's name: the caption of a box that only informs.
    TEXT_CAPTION_INFORMATION = 116,
    TEXT_STATE_UNREADABLE = 62,
    TEXT_CHOOSE_FOLDER = 77,
    // The chosen folder of a new child is not the node's own, or on another volume
    // (arguments: the chosen folder, the node's folder).
    TEXT_OTHER_FOLDER = 78,
    TEXT_OTHER_VOLUME = 79,
    TEXT_WRITE_FAILED = 80,
    TEXT_SIDE_FILES_FAILED = 81,
    TEXT_STATE_WRITE_FAILED = 82,
    TEXT_ASK_DELETE_ROOT = 83,
    TEXT_ASK_DELETE_INNER = 84,
    TEXT_ASK_DELETE_LEAF = 85,
    TEXT_ASK_MERGE = 86,
    TEXT_DISK_OPERATION_FAILED = 87,
    TEXT_FLAT_BASE = 88,
    TEXT_COPY_SAME_FOLDER = 90,
    TEXT_SUSPENDED = 91,
    TEXT_ASK_SKIP_UNUSED = 92,
    // A file the operation would write exists already or is one it reads (argument: path).
    TEXT_DESTINATION_TAKEN = 120,
    // A typed name that cannot be a file name (argument: the name).
    TEXT_INVALID_NAME = 121,
    // A commit cut short was finished, or could not be (argument: the node's title).
    TEXT_COMMIT_FINISHED = 123,
    TEXT_COMMIT_NOT_FINISHED = 124,
    // A disk file the operation would replace has no write permission (argument: the file).
    TEXT_DISK_READ_ONLY = 125,
    // A disk of the node to merge that does not hang from a disk of its parent (argument:
    // the disk).
    TEXT_DISK_NOT_MERGEABLE = 126,
    // The chosen folder of a new node or copy does not exist (argument: the folder).
    TEXT_FOLDER_MISSING = 127,
    // A disk of the node is 2 TiB or larger (argument: the disk).
    TEXT_DISK_TOO_LARGE = 128,
    // A change record that this program cannot have written for this tree (argument: the
    // record file); nothing was done after it.
    TEXT_RECORD_REFUSED = 129,
    // A file a cut-short commit would replace or remove has changed since (argument: it).
    TEXT_COMMIT_FILE_CHANGED = 130,
    // A temporary of the operation is no longer the file it made (argument: its path).
    TEXT_TEMPORARY_SWAPPED = 131,
    // A file the operation reads is no regular file (argument: its path).
    TEXT_NOT_REGULAR_FILE = 132,
    // A merge or a delete cut short was finished, the node out of the tree (argument: the
    // node's title).
    TEXT_MERGE_FINISHED = 133,
    TEXT_DELETE_FINISHED = 134,
    // A new file of a cut-short commit is gone while its content is not in its target
    // (argument: the missing file); nothing more was done.
    TEXT_COMMIT_FILE_MISSING = 135,
    // A removed node's folder is a link (argument: the folder): the node left the tree, the
    // files where the link leads were kept.
    TEXT_NODE_FOLDER_LINKED = 136,
    // A .vmx file too large for one (argument: the file); it was not read.
    TEXT_VMX_TOO_LARGE = 137,
    // A regular file under a change record's name that is no readable record (argument:
    // the file); nothing was done after it.
    TEXT_RECORD_UNREADABLE = 138,
    // A create child cut short before the tree named the child was undone: its files were
    // removed (argument: the parent's title).
    TEXT_CREATE_UNDONE = 140,
    // A file beside the operation's files (a temporary, a displaced file, a staging folder)
    // of a change that is not finished, or no change of this user's (argument: the file): it
    // was left alone and the operation refused.
    TEXT_FOREIGN_CHANGE_FILE = 141,
    // The state folder that keeps the records of changes under way cannot be used
    // (arguments: the folder, what is wrong with it); nothing was done.
    TEXT_STATE_FOLDER_UNUSABLE = 142,
    // A link on the way to the operation's files that another user could have put there
    // (argument: the link); it was not followed and nothing was done.
    TEXT_PLANTED_LINK = 143,
    // The node was merged or deleted, but its parent's .vmx could not get its plain name
    // back and keeps "_VEK" (argument: that .vmx).
    TEXT_MERGED_VMX_KEPT_VEK = 146,
    TEXT_DELETED_VMX_KEPT_VEK = 147,
    // A merge or delete cut short whose node something made since depends on (arguments:
    // the node's title, the child's .vmx or the disk that depends on it): its renames were
    // finished, the node kept in the tree with all its files.
    TEXT_MERGE_KEPT_NODE = 148,
    TEXT_DELETE_KEPT_NODE = 149,
    // The same for a node the saved tree no longer named: its files were all kept.
    TEXT_TAKEN_OUT_FILES_KEPT = 150,
    // A disk of the tree hangs from a disk the operation would remove or write, while the
    // operation would not keep it working (arguments: the disk, the disk it hangs from).
    TEXT_DISK_HANGS_FROM_CHANGED = 151,
    // A disk file a cut-short commit had replaced was written since, its old file kept
    // beside it (arguments: the file, the node's title); nothing was done.
    TEXT_COMMIT_TARGET_WRITTEN = 152,
    // A cut-short change that could not be finished was undone (argument: the node's title).
    TEXT_CHANGE_UNDONE = 153,
    // The record of a cut-short change no longer applied and was dropped, no file changed:
    // its node is no longer in the tree, or none of its new files is left (argument: the
    // node's title).
    TEXT_CHANGE_NODE_GONE = 154,
    TEXT_CHANGE_FILES_GONE = 155,
    TEXT_COPY_FOLDER_NOT_HELD = 156
};

#endif
