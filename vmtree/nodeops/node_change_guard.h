// What a node operation settles before its first file: that no change it does not own is
// pending on the disks it uses, and that its own record of the change is written.
//
// A temporary ("_VEK_TEMP") or displaced file ("_VEK_DEL") still beside a disk file once the
// tree's own records are settled belongs to a change that is not finished: one made
// elsewhere (another computer or account, another tree file naming the same disks), or one of
// this tree's that could not be finished (a disk written since, a new file gone). It is never
// removed or written over by an operation, and the disk it stands beside may read as half
// changed until that change is finished where it was made. An operation that would use such a
// disk, or a disk whose chain of parents leads to one, is refused before any work; operations
// on other disks go on.
#ifndef VMTREE_NODEOPS_NODE_CHANGE_GUARD_H
#define VMTREE_NODEOPS_NODE_CHANGE_GUARD_H

#include <string>
#include <vector>

#include "vmtree/durable/change_record.h"
#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"

// The disks and every disk their chains hang from (read from their descriptors), each once.
std::vector<std::wstring> DisksOfChains(const std::vector<std::wstring>& disks);

// True (after a box) when an operation that rewrites or removes the disks of changed would
// spoil a disk of the tree it does not handle: a change file beside a file of any disk of
// any node whose chain of parents reaches a disk of changed, or beside a disk on that way
// (TEXT_FOREIGN_CHANGE_FILE); else a disk of the tree, not of changed, whose parent is a disk
// of dropped (the disks the operation removes, or writes under every disk hanging from them)
// (TEXT_DISK_HANGS_FROM_CHANGED). A change cut short elsewhere may have relinked such a disk.
bool RefuseSpoiledDisksOfTree(INodeOperationUi& ui, const std::vector<const CVEKNode*>& changed,
                              const std::vector<const CVEKNode*>& dropped);

// True (after a box naming the link) when the way to path goes through a link that another
// account could have put there (trusted_way.h).
bool RefusePlantedLinkOnWayTo(INodeOperationUi& ui, const std::wstring& path);
// The same for the tree data file, the .vmx of each of nodes and every file of their disks
// and of the disks their chains hang from (a change that followed such a link would remove,
// rename or write files outside the tree); then, after a box naming it, the first temporary
// or displaced file beside a file of their disks or of a disk their chains hang from.
bool RefuseUnsafeNodeFiles(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes);

// The record of a merge or delete that has not begun its commit: the temporaries its chain
// operations may make beside every file of the disks of nodes, and the tree data file's.
CHANGE_RECORD_TEXT BegunChangeRecord(INodeOperationUi& ui, const CVEKNode& node,
                                     const char* operation,
                                     const std::vector<const CVEKNode*>& nodes);

// Begins the record of the operation (record.Begin); false after a box naming the state
// folder and what is wrong with it, or a link planted on the way to a file the record names
// (RefuseUnsafeNodeFiles), nothing written.
bool BeginNodeChange(INodeOperationUi& ui, const CHANGE_RECORD_TEXT& marker, CChangeRecord& record);

#endif
