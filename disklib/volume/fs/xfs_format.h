// On-disk records of XFS (version 4 layout) that the allocation map needs, in host order.
#ifndef DISKLIB_VOLUME_FS_XFS_FORMAT_H
#define DISKLIB_VOLUME_FS_XFS_FORMAT_H

#include "disklib/base/types.h"

enum {
    XFS_SUPERBLOCK_MAGIC = 0x58465342,   // "XFSB"
    XFS_AGF_MAGIC = 0x58414746,          // "XAGF"
    XFS_BNO_BTREE_MAGIC = 0x41425442,    // "ABTB": free space by block number, no checksums
    XFS_SUPERBLOCK_SIZE = 204,
    XFS_AGF_OFFSET = 512,
    XFS_AGF_SIZE = 64,
    XFS_AGFL_OFFSET = 1536,
    XFS_AGFL_SIZE = 512,
    XFS_GROUP_HEADER_BYTES = 2048,       // superblock, AGF, AGI and AGFL sectors
    XFS_BTREE_HEADER_SIZE = 16,
    XFS_BTREE_RECORD_SIZE = 8,
    XFS_BTREE_KEY_SIZE = 8,
    XFS_BTREE_POINTER_SIZE = 4
};

struct XFS_SUPERBLOCK {
    u32 magicnum;
    u32 blocksize;
    u64 dblocks;
    u64 rblocks;
    u64 rextents;
    u8 uuid[16];
    u64 logstart;
    u64 rootino;
    u64 rbmino;
    u64 rsumino;
    u32 rextsize;
    u32 agblocks;
    u32 agcount;
    u32 rbmblocks;
    u32 logblocks;
    u16 versionnum;
    u16 sectsize;
    u16 inodesize;
    u16 inopblock;
    u8 agblklog;       // log2 of agblocks, rounded up: the split of a log start block number
    u8 inprogress;
    u64 icount;
    u64 ifree;
    u64 fdblocks;
    u64 frextents;
    u64 uquotino;
    u64 gquotino;
    u16 qflags;
    u32 inoalignmt;
    u32 unit;
    u32 width;
    u16 logsectsize;
    u32 logsunit;
    u32 features2;
};

struct XFS_AGF {
    u32 magicnum;
    u32 versionnum;
    u32 seqno;
    u32 length;
    u32 roots[2];      // free-space B+trees: by block number, by size
    u32 levels[2];
    u32 flfirst;
    u32 fllast;
    u32 flcount;
    u32 freeblks;
    u32 longest;
    u32 btreeblks;
};

struct XFS_BTREE_HEADER {
    u32 magic;
    u16 level;
    u16 numrecs;
    u32 leftsib;
    u32 rightsib;
};

// bytes holds XFS_SUPERBLOCK_SIZE bytes.
void XfsDecodeSuperblock(const u8* bytes, XFS_SUPERBLOCK* superblock);
// bytes holds XFS_AGF_SIZE bytes.
void XfsDecodeAgf(const u8* bytes, XFS_AGF* agf);
// bytes holds XFS_BTREE_HEADER_SIZE bytes.
void XfsDecodeBTreeHeader(const u8* bytes, XFS_BTREE_HEADER* header);

#endif
