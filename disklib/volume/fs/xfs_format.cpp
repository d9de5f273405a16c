#include "disklib/volume/fs/xfs_format.h"

#include <cstring>

#include "disklib/base/byte_order.h"

// Superblock, the first 204 bytes of the volume and of every allocation group, big-endian:
//   0 u32 magicnum    4 u32 blocksize   8 u64 dblocks    16 u64 rblocks   24 u64 rextents
//  32 uuid[16]       48 u64 logstart   56 u64 rootino   64 u64 rbmino    72 u64 rsumino
//  80 u32 rextsize   84 u32 agblocks   88 u32 agcount   92 u32 rbmblocks 96 u32 logblocks
// 100 u16 versionnum 102 u16 sectsize 104 u16 inodesize 106 u16 inopblock
// 108 fname[12], 120..125 log2 sizes, 126 u8 inprogress, 127 imax_pct
// 128 u64 icount   136 u64 ifree    144 u64 fdblocks 152 u64 frextents
// 160 u64 uquotino 168 u64 gquotino 176 u16 qflags  178 flags, shared_vn
// 180 u32 inoalignmt 184 u32 unit  188 u32 width   192 dirblklog, logsectlog
// 194 u16 logsectsize 196 u32 logsunit 200 u32 features2
void XfsDecodeSuperblock(const u8* bytes, XFS_SUPERBLOCK* superblock)
{
    superblock->magicnum = LoadBe32(bytes + 0);
    superblock->blocksize = LoadBe32(bytes + 4);
    superblock->dblocks = LoadBe64(bytes + 8);
    superblock->rblocks = LoadBe64(bytes + 16);
    superblock->rextents = LoadBe64(bytes + 24);
    memcpy(superblock->uuid, bytes + 32, sizeof superblock->uuid);
    superblock->logstart = LoadBe64(bytes + 48);
    superblock->rootino = LoadBe64(bytes + 56);
    superblock->rbmino = LoadBe64(bytes + 64);
    superblock->rsumino = LoadBe64(bytes + 72);
    superblock->rextsize = LoadBe32(bytes + 80);
    superblock->agblocks = LoadBe32(bytes + 84);
    superblock->agcount = LoadBe32(bytes + 88);
    superblock->rbmblocks = LoadBe32(bytes + 92);
    superblock->logblocks = LoadBe32(bytes + 96);
    superblock->versionnum = LoadBe16(bytes + 100);
    superblock->sectsize = LoadBe16(bytes + 102);
    superblock->inodesize = LoadBe16(bytes + 104);
    superblock->inopblock = LoadBe16(bytes + 106);
    superblock->agblklog = bytes[124];
    superblock->inprogress = bytes[126];
    superblock->icount = LoadBe64(bytes + 128);
    superblock->ifree = LoadBe64(bytes + 136);
    superblock->fdblocks = LoadBe64(bytes + 144);
    superblock->frextents = LoadBe64(bytes + 152);
    superblock->uquotino = LoadBe64(bytes + 160);
    superblock->gquotino = LoadBe64(bytes + 168);
    superblock->qflags = LoadBe16(bytes + 176);
    superblock->inoalignmt = LoadBe32(bytes + 180);
    superblock->unit = LoadBe32(bytes + 184);
    superblock->width = LoadBe32(bytes + 188);
    superblock->logsectsize = LoadBe16(bytes + 194);
    superblock->logsunit = LoadBe32(bytes + 196);
    superblock->features2 = LoadBe32(bytes + 200);
}

// AGF, 64 bytes at byte 512 of the group, sixteen big-endian u32: 0 magicnum, 4 versionnum,
// 8 seqno, 12 length, 16 bno root, 20 cnt root, 24 spare, 28 bno level, 32 cnt level,
// 36 spare, 40 flfirst, 44 fllast, 48 flcount, 52 freeblks, 56 longest, 60 btreeblks.
void XfsDecodeAgf(const u8* bytes, XFS_AGF* agf)
{
    agf->magicnum = LoadBe32(bytes + 0);
    agf->versionnum = LoadBe32(bytes + 4);
    agf->seqno = LoadBe32(bytes + 8);
    agf->length = LoadBe32(bytes + 12);
    agf->roots[0] = LoadBe32(bytes + 16);
    agf->roots[1] = LoadBe32(bytes + 20);
    agf->levels[0] = LoadBe32(bytes + 28);
    agf->levels[1] = LoadBe32(bytes + 32);
    agf->flfirst = LoadBe32(bytes + 40);
    agf->fllast = LoadBe32(bytes + 44);
    agf->flcount = LoadBe32(bytes + 48);
    agf->freeblks = LoadBe32(bytes + 52);
    agf->longest = LoadBe32(bytes + 56);
    agf->btreeblks = LoadBe32(bytes + 60);
}

// Short-form B+tree block header, 16 bytes: 0 u32 magic, 4 u16 level (0 leaf),
// 6 u16 numrecs, 8 u32 leftsib, 12 u32 rightsib. Leaf records {u32 startblock,
// u32 blockcount} follow from byte 16; an inner block holds keys from byte 16 and its
// u32 child pointers after the largest number of keys that fits the block.
void XfsDecodeBTreeHeader(const u8* bytes, XFS_BTREE_HEADER* header)
{
    header->magic = LoadBe32(bytes + 0);
    header->level = LoadBe16(bytes + 4);
    header->numrecs = LoadBe16(bytes + 6);
    header->leftsib = LoadBe32(bytes + 8);
    header->rightsib = LoadBe32(bytes + 12);
}
