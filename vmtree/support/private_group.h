// Whether a group is the user's alone. Many systems give each account a group of its own
// (a user private group) and a umask of 002, so the user's folders are group-writable: that
// group's write lets no one else in, as long as no other account belongs to it.
#ifndef VMTREE_SUPPORT_PRIVATE_GROUP_H
#define VMTREE_SUPPORT_PRIVATE_GROUP_H

#include <sys/types.h>

// True when this process's user is in group gid (its effective or a supplementary group) and
// no other account is: the group database lists no member but the user, and no other account
// has it as its primary group. A gid with no group entry is the user's only while the user
// holds it and no account names it. Root's group (0) counts as the user's, as root's own.
// False when an account database cannot be read whole.
bool GroupIsUsersAlone(gid_t gid);

#endif
