/*
 * Writes a new sparse extent from a source disk: FillHeader lays out the file, and WriteMetadata
 * writes the header, the descriptor and, in the normal layout, a redundant and a primary directory
 * with empty tables. RunJob then copies the source span by span, testing each span for being
 * skippable as a whole and then grain by grain. Kept grains go, plain or deflated behind a grain
 * marker, to job.nextSector, which only grows. The normal layout stores each table in place in
 * both directory groups; the stream layout appends each table after its grains and ends with the
 * directory, a footer and an end-of-stream marker.
 */
#include "disklib/vmdk/sparse_create.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/file.h"
#include "disklib/vmdk/extent_file.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_encoding.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/grain_codec.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/stream_marker.h"

namespace {

// A grain is 65,536 bytes, and a span of one table's 512 grains is 65,536 sectors.
const u32 GRAIN_SECTORS = 128;
const u32 GRAIN_BYTES = GRAIN_SECTORS * VMDK_SECTOR_SIZE;
const u32 SPAN_SECTORS = VMDK_GTES_PER_GT * GRAIN_SECTORS;
const u32 TABLE_BYTES = VMDK_GTES_PER_GT * 4;
// The stream layout's header and descriptor share these sectors; its first grain starts at sector
// 128.
const u32 STREAM_OVERHEAD = 128;
// Room for a grain marker and deflate output that never fits worse than twice the input.
const u32 COMPRESSED_CAPACITY = 2 * GRAIN_BYTES;

// State of one creation, shared by every step below. nextSector is where the next grain or stream
// table goes: it starts at header.overHead, only grows, and every table entry and stream directory
// entry is taken from it.
struct CREATE_JOB {
    FILE* file;
    DISK_HANDLE* source;
    const VOLUME_LIST* volumes;
    u32 sourceFirstSector;
    u32 sectors;
    bool sourceHasParent;
    bool compressed;
    bool stream;
    PROGRESS_CALLBACK progress;
    void* user;
    u32 progressTotal;
    VMDK_SPARSE_HEADER header;
    u32 tableCount;
    u32 directorySectors;
    u64 nextSector;
    u8* grain;              // GRAIN_BYTES
    u8* table;              // TABLE_BYTES, little-endian entries
    u8* directory;          // stream layout: directorySectors x 512, little-endian entries
    u8* compressedBuffer;   // COMPRESSED_CAPACITY + one sector of padding room
    z_stream deflater;
    bool deflaterReady;
};

// Lays out the file in job->header from the sizes alone, before anything is written, and sets
// tableCount and directorySectors, which every later step uses.
void FillHeader(CREATE_JOB* job, u32 descriptorSectors, i32 hwVersionIndex)
{
    VMDK_SPARSE_HEADER* h = &job->header;
    std::memset(h, 0, sizeof(*h));
    h->magic = VMDK_SPARSE_MAGIC;
    h->version = job->compressed ? 3 : 1;
    h->flags = job->compressed ? 0x30001 : 3;
    h->compressAlgorithm = job->compressed ? 1 : 0;
    h->capacity = job->sectors;
    // Hardware versions before 6 expect whole grains (unsigned compare: -1 does not round).
    if ((u32)hwVersionIndex <= 2)
        h->capacity = ((u64)job->sectors + GRAIN_SECTORS - 1) / GRAIN_SECTORS * GRAIN_SECTORS;
    h->grainSize = GRAIN_SECTORS;
    h->descriptorOffset = descriptorSectors != 0 ? 1 : 0;
    h->descriptorSize = descriptorSectors;
    h->numGTEsPerGT = VMDK_GTES_PER_GT;
    h->singleEndLineChar = 0x0A;
    h->nonEndLineChar = 0x20;
    h->doubleEndLineChar1 = 0x0D;
    h->doubleEndLineChar2 = 0x0A;
    job->tableCount = VmdkSparseTableCount(job->sectors, GRAIN_SECTORS);
    job->directorySectors = VmdkSparseDirectorySectors(job->tableCount);
    // One directory group: the directory followed by all of its tables, each VMDK_GT_SECTORS long.
    u64 group = (u64)job->directorySectors + (u64)VMDK_GT_SECTORS * job->tableCount;
    if (job->stream) {
        // No directory sits near the start; the footer written after the grains carries its real
        // sector.
        h->rgdOffset = 0;
        h->gdOffset = VMDK_GD_AT_END;
        h->overHead = STREAM_OVERHEAD;
    } else {
        // Normal layout after the header and descriptor: the redundant group, then the primary
        // group, then grains from the next grain boundary. Example with a 20-sector descriptor,
        // one directory sector and one 4-sector table: group is 5, rgdOffset 21, gdOffset 26, and
        // overHead (26 + 5 + 127) / 128 * 128 = 128.
        h->rgdOffset = (u64)descriptorSectors + 1;
        h->gdOffset = h->rgdOffset + group;
        h->overHead = (h->gdOffset + group + GRAIN_SECTORS - 1) / GRAIN_SECTORS * GRAIN_SECTORS;
    }
}

bool WriteAt(CREATE_JOB* job, u64 sector, u32 bytes, const void* data)
{
    // The sector is u64 and is multiplied in 64 bits, so byte offsets of high sectors do not wrap.
    return FileWriteAt(job->file, sector * VMDK_SECTOR_SIZE, bytes, data);
}

// Zeros sectors [from, to). The file is new, so a range at its end only needs the file to
// grow: the file system reads zeros there without storing them (and stores them itself where
// it has no holes). Elsewhere grain-sized writes (the grain buffer is cleared for it).
int WriteZeros(CREATE_JOB* job, u64 from, u64 to)
{
    u64 size = 0;
    // Only when the file ends at or before from; if the size cannot be read, the range is written
    // out instead. An empty range writes nothing.
    if (from < to && FileGetSize(job->file, &size) && size <= from * VMDK_SECTOR_SIZE)
        return FileSetSize(job->file, to * VMDK_SECTOR_SIZE) ? DISK_OK : DISK_ERR_WRITE;
    std::memset(job->grain, 0, GRAIN_BYTES);
    while (from < to) {
        // The last write may be shorter than a grain: 300 sectors become writes of 128, 128 and
        // 44.
        u64 count = to - from < GRAIN_SECTORS ? to - from : GRAIN_SECTORS;
        if (!WriteAt(job, from, (u32)count * VMDK_SECTOR_SIZE, job->grain))
            return DISK_ERR_WRITE;
        from += count;
    }
    return DISK_OK;
}

// A directory of the normal layout with its tables right behind it, all tables empty. The
// directory is built whole and written at once, not a sector per write (each write is a
// seek, a write and a flush): at the largest capacity, 2 TiB, it is 256 KiB.
int WriteDirectoryGroup(CREATE_JOB* job, u64 directorySector)
{
    // The tables follow the directory directly, so entry i is firstTable + i * VMDK_GT_SECTORS;
    // StoreTable finds them again by the same arithmetic.
    u64 firstTable = directorySector + job->directorySectors;
    if (job->directorySectors != 0) {
        u8* directory = static_cast<u8*>(MemAllocArray(job->directorySectors, VMDK_SECTOR_SIZE));
        if (directory == NULL)
            return DISK_ERR_NO_MEMORY;
        // Bytes past the last entry up to the end of the last sector stay zero.
        std::memset(directory, 0, (size_t)job->directorySectors * VMDK_SECTOR_SIZE);
        for (u32 index = 0; index < job->tableCount; index++)
            StoreLe32(directory + 4 * (size_t)index,
                      (u32)(firstTable + VMDK_GT_SECTORS * (u64)index));
        bool written = WriteAt(job, directorySector, job->directorySectors * VMDK_SECTOR_SIZE,
                               directory);
        MemFree(directory);
        if (!written)
            return DISK_ERR_WRITE;
    }
    // Every table starts empty, and StoreTable later fills the spans that hold grains. Written
    // right behind the directory at the end of the new file, this usually only grows the file.
    return WriteZeros(job, firstTable, firstTable + (u64)VMDK_GT_SECTORS * job->tableCount);
}

int WriteMetadata(CREATE_JOB* job, u32 descriptorSectors, const char* descriptor)
{
    u8 sector[VMDK_SECTOR_SIZE];
    // The header goes to sector 0 and the descriptor directly after it, at sector 1, as
    // descriptorOffset 1 in FillHeader says.
    VmdkSparseHeaderEncode(&job->header, sector);
    if (!WriteAt(job, 0, VMDK_SECTOR_SIZE, sector))
        return DISK_ERR_WRITE;
    if (descriptorSectors != 0 && !WriteAt(job, 1, descriptorSectors * VMDK_SECTOR_SIZE, descriptor))
        return DISK_ERR_WRITE;
    u64 metadataEnd = (u64)descriptorSectors + 1;
    if (!job->stream) {
        // Redundant group first, then primary, at the sectors FillHeader picked.
        int result = WriteDirectoryGroup(job, job->header.rgdOffset);
        if (result == DISK_OK)
            result = WriteDirectoryGroup(job, job->header.gdOffset);
        if (result != DISK_OK)
            return result;
        metadataEnd = job->header.gdOffset + job->directorySectors +
                      (u64)VMDK_GT_SECTORS * job->tableCount;
    }
    // Grains start at overHead; the gap from the end of the metadata up to it is zeroed, so the
    // first grain lands on that sector. In the stream layout the gap runs from the end of the
    // descriptor to sector 128.
    job->nextSector = job->header.overHead;
    return WriteZeros(job, metadataEnd, job->header.overHead);
}

// Whether the source's sectors need not be stored: not held by the source itself (a child
// whose holes fall through to its parent), or unused and zero.
int MayBeSkipped(CREATE_JOB* job, u32 first, u32 count, IMAGE_PROGRESS_FUNCTION progress,
                 void* progressContext, u8* skip)
{
    // A child's holes show its parent's data, so only sectors the child does not hold may be left
    // out; a source without a parent may leave out sectors its volumes do not use.
    if (job->sourceHasParent)
        return ImageIsRangeUnallocated(job->source, job->volumes, first, count, skip);
    return ImageIsRangeUnused(job->source, job->volumes, first, count, skip, progress,
                              progressContext);
}

// Appends the grain buffer at nextSector and returns that sector as the table entry.
int StoreGrainData(CREATE_JOB* job, u64 lba, u32* entry)
{
    // The entry is a u32, so a grain that would start too close to the u32 limit is refused rather
    // than wrapped.
    if (job->nextSector > 0xFFFFFFFFull - GRAIN_SECTORS)
        return DISK_ERR_FORMAT;
    *entry = (u32)job->nextSector;
    if (!job->compressed) {
        // Always a whole grain, even for the short last grain of the extent: CopyGrain padded the
        // buffer with zeros.
        if (!WriteAt(job, job->nextSector, GRAIN_BYTES, job->grain))
            return DISK_ERR_WRITE;
        job->nextSector += GRAIN_SECTORS;
        return DISK_OK;
    }
    u32 produced;
    // The deflated output goes behind room for the marker, so marker and data are written in one
    // write.
    int result = VmdkGrainDeflate(&job->deflater, job->grain, GRAIN_BYTES,
                                  job->compressedBuffer + VMDK_GRAIN_MARKER_BYTES,
                                  COMPRESSED_CAPACITY - VMDK_GRAIN_MARKER_BYTES, &produced);
    if (result != DISK_OK)
        return result;
    // The marker names the grain by its sector in the extent (lba) and by its compressed length.
    VMDK_GRAIN_MARKER marker = {lba, produced};
    VmdkGrainMarkerEncode(&marker, job->compressedBuffer);
    u32 bytes = VMDK_GRAIN_MARKER_BYTES + produced;
    // Rounded up to whole sectors: a marker and output of 1,300 bytes are padded to 1,536 bytes,
    // three sectors. The sector allocated past COMPRESSED_CAPACITY holds this padding.
    u32 padded = DivRoundUp(bytes, VMDK_SECTOR_SIZE) * VMDK_SECTOR_SIZE;
    std::memset(job->compressedBuffer + bytes, 0, padded - bytes);
    if (!WriteAt(job, job->nextSector, padded, job->compressedBuffer))
        return DISK_ERR_WRITE;
    job->nextSector += padded / VMDK_SECTOR_SIZE;
    return DISK_OK;
}

int CopyGrain(CREATE_JOB* job, u32 span, u32 grain, u32 count, u32* entry)
{
    // Example: span 1, grain 3 is extent sector 65,536 + 384 = 65,920; first adds the source's
    // offset to it.
    u32 extentSector = span * SPAN_SECTORS + grain * GRAIN_SECTORS;
    u32 first = job->sourceFirstSector + extentSector;
    *entry = 0;
    // Without a volume list or parent the test is "all zero", made on the data read anyway.
    bool testAfterRead = job->volumes == NULL && !job->sourceHasParent;
    // With a volume list or a parent the source is asked before reading; a skipped grain keeps
    // entry 0, a hole.
    if (!testAfterRead) {
        u8 skip = 0;
        int result = MayBeSkipped(job, first, count, NULL, NULL, &skip);
        if (result != DISK_OK || skip)
            return result;
    }
    // Cleared first so that the part of a short last grain past count stays zero.
    std::memset(job->grain, 0, GRAIN_BYTES);
    int result = ImageRead(job->source, (u64)first * VMDK_SECTOR_SIZE, count * VMDK_SECTOR_SIZE,
                           job->grain);
    if (result != DISK_OK)
        return result;
    // The entry stays 0, and the grain becomes a hole, which reads as zeros without a parent.
    if (testAfterRead && IsAllZero(job->grain, count * VMDK_SECTOR_SIZE))
        return DISK_OK;
    return StoreGrainData(job, extentSector, entry);
}

int StoreTable(CREATE_JOB* job, u32 span)
{
    // Stream layout: a marker sector, then the table. The directory entry names the table, one
    // sector past the marker, and nextSector moves past both.
    if (job->stream) {
        u8 marker[VMDK_SECTOR_SIZE];
        VmdkMetadataMarkerEncode(VMDK_GT_SECTORS, VMDK_MARKER_GRAIN_TABLE, marker);
        // The same u32 limit as for grains: the directory entry nextSector + 1 and the table after
        // it must fit.
        if (job->nextSector > 0xFFFFFFFFull - 1 - VMDK_GT_SECTORS)
            return DISK_ERR_FORMAT;
        if (!WriteAt(job, job->nextSector, VMDK_SECTOR_SIZE, marker) ||
            !WriteAt(job, job->nextSector + 1, TABLE_BYTES, job->table))
            return DISK_ERR_WRITE;
        StoreLe32(job->directory + 4 * span, (u32)(job->nextSector + 1));
        job->nextSector += 1 + VMDK_GT_SECTORS;
        return DISK_OK;
    }
    // Normal layout: the table sits at the same offset within each directory group, as
    // WriteDirectoryGroup laid it out, and both copies get the same bytes.
    u64 offset = job->directorySectors + (u64)VMDK_GT_SECTORS * span;
    if (!WriteAt(job, job->header.rgdOffset + offset, TABLE_BYTES, job->table) ||
        !WriteAt(job, job->header.gdOffset + offset, TABLE_BYTES, job->table))
        return DISK_ERR_WRITE;
    return DISK_OK;
}

int CopyGrainTable(CREATE_JOB* job, u32 span)
{
    u32 spanStart = span * SPAN_SECTORS;
    // The last span is shorter than SPAN_SECTORS when the extent does not fill it.
    u32 count = job->sectors - spanStart < SPAN_SECTORS ? job->sectors - spanStart : SPAN_SECTORS;
    u32 first = job->sourceFirstSector + spanStart;
    IMAGE_PROGRESS_CONTEXT context = {job->progress, job->user, first, job->progressTotal, 0};
    u8 skip = 0;
    // A skippable span writes no table: in the normal layout its empty table from WriteMetadata
    // stays, and in the stream layout its directory entry stays 0. The whole-span test reports its
    // progress through the adaptor.
    int result = MayBeSkipped(job, first, count, ImageProgressAdaptor(), &context, &skip);
    if (result != DISK_OK || skip)
        return result;
    std::memset(job->table, 0, TABLE_BYTES);
    // Rounded up: a span of 1,000 sectors has 8 grains, the last one of 104 sectors.
    u32 grains = DivRoundUp(count, GRAIN_SECTORS);
    for (u32 grain = 0; grain < grains; grain++) {
        u32 done = grain * GRAIN_SECTORS;
        u32 grainCount = count - done < GRAIN_SECTORS ? count - done : GRAIN_SECTORS;
        u32 entry;
        result = CopyGrain(job, span, grain, grainCount, &entry);
        if (result != DISK_OK)
            return result;
        StoreLe32(job->table + 4 * grain, entry);
        // Progress is reported per grain; a callback that declines cancels the job before this
        // span's table is written.
        if (!ProgressReport(job->progress, (u64)first + done + grainCount, job->progressTotal,
                            job->user))
            return DISK_CANCELLED;
    }
    return StoreTable(job, span);
}

// directory marker, directory, footer marker, footer (the header with the real directory
// sector); every stream ends with an end-of-stream marker, which readers look for.
int WriteStreamTrailer(CREATE_JOB* job)
{
    u8 sector[VMDK_SECTOR_SIZE];
    // The trailer starts where the last grain or table ended.
    u64 at = job->nextSector;
    VmdkMetadataMarkerEncode(job->directorySectors, VMDK_MARKER_GRAIN_DIRECTORY, sector);
    if (!WriteAt(job, at, VMDK_SECTOR_SIZE, sector))
        return DISK_ERR_WRITE;
    at += 1;
    if (job->directorySectors != 0 &&
        !WriteAt(job, at, job->directorySectors * VMDK_SECTOR_SIZE, job->directory))
        return DISK_ERR_WRITE;
    VMDK_SPARSE_HEADER footer = job->header;
    // gdOffset in the footer is the directory's sector, one past its marker.
    footer.gdOffset = at;
    at += job->directorySectors;
    VmdkMetadataMarkerEncode(1, VMDK_MARKER_FOOTER, sector);
    if (!WriteAt(job, at, VMDK_SECTOR_SIZE, sector))
        return DISK_ERR_WRITE;
    VmdkSparseHeaderEncode(&footer, sector);
    if (!WriteAt(job, at + 1, VMDK_SECTOR_SIZE, sector))
        return DISK_ERR_WRITE;
    // The end-of-stream marker follows the footer's header sector.
    job->nextSector = at + 2;
    return DISK_OK;
}

int WriteEndOfStream(CREATE_JOB* job)
{
    u8 sector[VMDK_SECTOR_SIZE];
    // Written at nextSector, right after the trailer in the stream layout or after the last grain
    // or table otherwise.
    VmdkMetadataMarkerEncode(0, VMDK_MARKER_END_OF_STREAM, sector);
    return WriteAt(job, job->nextSector, VMDK_SECTOR_SIZE, sector) ? DISK_OK : DISK_ERR_WRITE;
}

int AllocateBuffers(CREATE_JOB* job)
{
    // On a failure, the buffers allocated so far are released by FreeBuffers, which the caller
    // runs on every path.
    job->grain = static_cast<u8*>(MemAlloc(GRAIN_BYTES));
    job->table = static_cast<u8*>(MemAlloc(TABLE_BYTES));
    if (job->grain == NULL || job->table == NULL)
        return DISK_ERR_NO_MEMORY;
    if (job->stream) {
        // One sector more than the trailer writes. It is all zeros, so spans that store no table
        // keep entry 0.
        job->directory = static_cast<u8*>(MemAllocArray(job->directorySectors + 1, VMDK_SECTOR_SIZE));
        if (job->directory == NULL)
            return DISK_ERR_NO_MEMORY;
        std::memset(job->directory, 0, (job->directorySectors + 1) * VMDK_SECTOR_SIZE);
    }
    // Only compressed jobs deflate; deflaterReady records a successful init, so FreeBuffers ends
    // only a stream that was set up.
    if (job->compressed) {
        job->compressedBuffer = static_cast<u8*>(MemAlloc(COMPRESSED_CAPACITY + VMDK_SECTOR_SIZE));
        if (job->compressedBuffer == NULL)
            return DISK_ERR_NO_MEMORY;
        if (!VmdkGrainDeflaterInit(&job->deflater))
            return DISK_ERR_NO_MEMORY;
        job->deflaterReady = true;
    }
    return DISK_OK;
}

void FreeBuffers(CREATE_JOB* job)
{
    MemFree(job->grain);
    MemFree(job->table);
    MemFree(job->directory);
    MemFree(job->compressedBuffer);
    if (job->deflaterReady)
        deflateEnd(&job->deflater);
}

// Runs after FillHeader because it checks the capacity that FillHeader rounded.
int CheckArguments(const CREATE_JOB* job, u32 descriptorSectors, const char* descriptor)
{
    if (job->source == NULL)
        return DISK_ERR_ARGUMENT;
    // An embedded descriptor needs at least one sector and no more than
    // VMDK_MAX_EMBEDDED_DESCRIPTOR_SECTORS.
    if (descriptor != NULL &&
        (descriptorSectors == 0 || descriptorSectors > VMDK_MAX_EMBEDDED_DESCRIPTOR_SECTORS))
        return DISK_ERR_ARGUMENT;
    // The stream layout's first grain sits at sector 128, after the descriptor.
    if (job->stream && descriptorSectors + 1 > STREAM_OVERHEAD)
        return DISK_ERR_ARGUMENT;
    // Every source sector that is read must have a u32 sector number.
    if ((u64)job->sourceFirstSector + job->sectors > 0xFFFFFFFFull)
        return DISK_ERR_ARGUMENT;
    // A capacity rounded past u32 sectors could not be opened again.
    if (job->header.capacity > 0xFFFFFFFFull)
        return DISK_ERR_FORMAT;
    return DISK_OK;
}


// Stops at the first failure. Once all spans are written, the stream layout gets its trailer, and
// both stream and compressed extents end with an end-of-stream marker.
int RunJob(CREATE_JOB* job, u32 descriptorSectors, const char* descriptor)
{
    int result = WriteMetadata(job, descriptorSectors, descriptor);
    for (u32 span = 0; span < job->tableCount && result == DISK_OK; span++) {
        result = CopyGrainTable(job, span);
        // The progress reported after each span is the span's end in source sectors, capped at the
        // extent's end.
        u64 done = (u64)(span + 1) * SPAN_SECTORS;
        if (done > job->sectors)
            done = job->sectors;
        if (result == DISK_OK &&
            !ProgressReport(job->progress, job->sourceFirstSector + done, job->progressTotal,
                            job->user))
            result = DISK_CANCELLED;
    }
    if (result == DISK_OK && job->stream)
        result = WriteStreamTrailer(job);
    if (result == DISK_OK && (job->stream || job->compressed))
        result = WriteEndOfStream(job);
    return result;
}

} // namespace

int VmdkSparseExtentCreate(const char* path, DISK_HANDLE* source, const VOLUME_LIST* volumes,
                           FILE_REPLACE_SLOT* slot, u32 descriptorSectors,
                           const char* descriptor, i32 hwVersionIndex, u32 sourceFirstSector,
                           u32 sectors, bool sourceHasParent, bool compressed,
                           bool streamOptimized, PROGRESS_CALLBACK progress, void* user,
                           u32 progressTotal)
{
    // Turns the path and the replace slot into a target and does the work there.
    const VMDK_EXTENT_TARGET target = VmdkExtentTargetAtPath(path, slot);
    return VmdkSparseExtentCreateAt(&target, source, volumes, descriptorSectors, descriptor,
                                    hwVersionIndex, sourceFirstSector, sectors, sourceHasParent,
                                    compressed, streamOptimized, progress, user, progressTotal);
}

int VmdkSparseExtentCreateAt(const VMDK_EXTENT_TARGET* target, DISK_HANDLE* source,
                             const VOLUME_LIST* volumes, u32 descriptorSectors,
                             const char* descriptor, i32 hwVersionIndex, u32 sourceFirstSector,
                             u32 sectors, bool sourceHasParent, bool compressed,
                             bool streamOptimized, PROGRESS_CALLBACK progress, void* user,
                             u32 progressTotal)
{
    CREATE_JOB job;
    std::memset(&job, 0, sizeof(job));
    job.source = source;
    job.volumes = volumes;
    job.sourceFirstSector = sourceFirstSector;
    job.sectors = sectors;
    job.sourceHasParent = sourceHasParent;
    job.compressed = compressed;
    job.stream = streamOptimized;
    job.progress = progress;
    job.user = user;
    job.progressTotal = progressTotal;
    // Without a descriptor its size is ignored, and the header names no descriptor.
    if (descriptor == NULL)
        descriptorSectors = 0;
    // The header is filled before the checks because CheckArguments reads the rounded capacity.
    FillHeader(&job, descriptorSectors, hwVersionIndex);
    int result = CheckArguments(&job, descriptorSectors, descriptor);
    if (result != DISK_OK)
        return result;
    // The file is created only after every buffer has been allocated.
    result = AllocateBuffers(&job);
    if (result == DISK_OK)
        result = VmdkCreateExtentAt(target, &job.file);
    if (result == DISK_OK)
        result = RunJob(&job, descriptorSectors, descriptor);
    // The file is closed even after a failure; a failed close turns only a success into
    // DISK_ERR_WRITE and keeps an earlier error as it is.
    if (job.file != NULL && !FileClose(job.file) && result == DISK_OK)
        result = DISK_ERR_WRITE;
    // Buffers are freed on every path, including after a failed AllocateBuffers.
    FreeBuffers(&job);
    return result;
}
