// The tree data file as a tree page last read or wrote it. The same file may be open in two
// tabs, in two runs of the program or for two users of a shared folder; a page saves only
// over the file it knows, so that a tree another writer saved since is never written over
// (the nodes that writer added would be forgotten while their files stay).
#ifndef VMTREE_MODEL_TREE_FILE_STAMP_H
#define VMTREE_MODEL_TREE_FILE_STAMP_H

#include <string>

#include <boost/shared_ptr.hpp>

#include "disklib/base/types.h"
#include "vmtree/model/vek_node.h"

// What stat (following links) tells of the file. A rewrite gets a new inode or a new
// modification time, and mostly a new size as well. Where the file system numbers files
// anew when its caches are dropped (FAT, exFAT, FUSE), the size and the exact modification
// time alone tell the file.
struct TREE_FILE_STAMP {
    // False: the page has not read the file (a new tree): its first save makes it.
    bool taken = false;
    bool present = false;
    bool stableInode = true;
    u64 device = 0;
    u64 inode = 0;
    u64 size = 0;
    u64 modifiedNs = 0;
};

// The file at path as it is now.
TREE_FILE_STAMP TreeFileStampOf(const std::wstring& path);

// True when stamp was taken and the file at path is no longer the one it names.
bool TreeFileChangedSince(const std::wstring& path, const TREE_FILE_STAMP& stamp);

// ReadTreeDataFile; *stamp is the file as it was before the read, so that a change during
// the read shows as a change afterwards.
bool ReadStampedTreeDataFile(const std::wstring& path, boost::shared_ptr<CVEKNode>& root,
                             TREE_FILE_STAMP* stamp);

// True when anything stands at path, a link to nothing included: a new tree saved there
// takes its place, so the user is asked first as for any existing file.
bool NewTreeReplacesSomething(const std::wstring& path);

enum TREE_SAVE_RESULT {
    TREE_SAVED,           // written; stamp names the new file
    TREE_NOT_SAVED,       // the write failed (WriteTreeDataFile)
    TREE_FILE_CHANGED     // the file is not the one stamp names: left as it is
};

// WriteTreeDataFile over the file that stamp names only: checked right before the new
// content replaces it.
TREE_SAVE_RESULT SaveStampedTreeDataFile(const std::wstring& path, const CVEKNode& root,
                                         TREE_FILE_STAMP& stamp);

#endif
