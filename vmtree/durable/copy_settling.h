// Copies cut short (killed, or cut by a power loss) settled from their records in the user's
// state folder (copy_record.h): each is finished or undone by its journal and its staging
// folder removed, so that the final folder holds the whole machine or nothing of it.
//
// A staging folder is acted on only while its name holds the very folder the copy made: a
// folder of this user, its status changed no earlier than the record began, with the
// recorded device and inode (a record written before the folder was made has none yet). Where
// inode numbers do not last across mounts (file_identity.h) neither device nor inode is
// compared and the time gets the tolerance of such file systems. Anything else under the
// name is left as it is; the record then only tells of moves to settle in the final folder.
// A record whose final folder is missing (a drive not attached) or unreadable is kept, as is
// one whose staging folder could not be removed.
#ifndef VMTREE_DURABLE_COPY_SETTLING_H
#define VMTREE_DURABLE_COPY_SETTLING_H

#include <string>

// Settles every copy of this user cut short whose final folder is folder.
void SettleInterruptedCopies(const std::wstring& folder);
// Settles every copy of this user cut short, wherever it went.
void SettleInterruptedCopies();

#endif
