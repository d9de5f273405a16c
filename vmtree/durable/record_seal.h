// The seal of the records a change leaves for its finish (the commit marker, the copy's move
// journal): a keyed digest (HMAC-SHA-256) over the whole record with a random key of this
// user's, kept in the user's configuration folder ($XDG_CONFIG_HOME/vek/record.key, else
// ~/.config/vek/record.key; mode 0600, made at first use). A record in a folder others can
// write (a shared drive, a FAT volume, where every file shows as the user's own) is acted on
// only when this user's program wrote it: a record written on another computer, under
// another account, or by anyone else, fails its seal and is never obeyed.
//
// Layout: the record's text, then "seal " <64 lowercase hex digits> "\n" over every byte
// before it.
#ifndef VMTREE_DURABLE_RECORD_SEAL_H
#define VMTREE_DURABLE_RECORD_SEAL_H

#include <string>

// The text with its seal appended (the key made when there is none yet, and on the disk
// before it is used); false when no key can be had.
bool SealRecord(const std::string& text, std::string* sealed);
// The text before the seal, when the seal is this user's key's over it; false for a record
// without a seal, with another seal, or when this user has no key.
bool UnsealRecord(const std::string& sealed, std::string* text);
// The text before a seal line of the right form, whoever sealed it; the whole text when there
// is none. For telling a record another program wrote from one that is no record at all.
std::string RecordWithoutSeal(const std::string& sealed);

#endif
