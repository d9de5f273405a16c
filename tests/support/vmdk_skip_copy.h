// Disk copies made by VmdkCreateFromImage into a monolithicSparse VMDK, with the source's
// volume list (sectors that no file system uses are skipped) or without one, and the volumes
// that list holds. Header-only so that the library symbols resolve in the user's link line;
// free of the test framework, so that the benchmarks use it too.
#ifndef TESTS_SUPPORT_VMDK_SKIP_COPY_H
#define TESTS_SUPPORT_VMDK_SKIP_COPY_H

#include <cstdint>
#include <string>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/volume.h"
#include "disklib/vmdk/descriptor_generate.h"
#include "disklib/vmdk/vmdk_create.h"

struct ListedVolume {
    uint32_t firstSector;
    uint32_t sectorCount;
    int32_t kind;
};

// Opens source (any image the library opens by path) and writes destination, described by
// layout (NULL: one monolithicSparse extent); returns the library's result. volumes gets the
// list's volumes when given (empty without the list).
inline int CopyDiskToSparseVmdk(const std::string& source, const std::string& destination,
                                bool skipUnused, std::vector<ListedVolume>* volumes = nullptr,
                                const VMDK_NEW_DISK_PARAM* layout = nullptr)
{
    if (volumes != nullptr)
        volumes->clear();
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    int result = ImageOpenByPath(&handle, source.c_str(), true);
    if (result != DISK_OK)
        return result;
    VOLUME_LIST list;
    VolumeListInit(&list);
    if (skipUnused)
        result = VolumeListBuild(&list, &handle);
    for (uint32_t i = 0; volumes != nullptr && i < list.count; i++) {
        const VOLUME& volume = list.items[i];
        volumes->push_back({volume.firstSector, volume.sectorCount, volume.kind});
    }
    VMDK_NEW_DISK_PARAM* param = VmdkNewDiskParamAlloc(1);
    if (result == DISK_OK && param == NULL)
        result = DISK_ERR_NO_MEMORY;
    if (result == DISK_OK) {
        DISK_GEOMETRY geometry;
        ImageGetGeometry(&handle, &geometry);
        param->policy = VMDK_COPY_GENERATE;
        param->split = 0;
        param->extentKind = VMDK_NEW_EXTENT_SPARSE;
        param->compressed = 0;
        param->streamOptimized = 0;
        param->adapterType = VMDK_ADAPTER_LSILOGIC;
        param->hwVersionIndex = 4;
        param->descriptorEncoding = 0;
        VMDK_NEW_EXTENT* extent = VmdkNewDiskExtents(param);
        extent->name[0] = 0;
        extent->sectors = geometry.totalSectors;
        result = VmdkCreateFromImage(destination.c_str(), &handle, skipUnused ? &list : NULL, NULL,
                                     NULL, layout != nullptr ? layout : param);
    }
    MemFree(param);
    VolumeListDestroy(&list);
    ImageClose(&handle);
    return result;
}

// The kind of the listed volume that holds sector; VOLUME_KIND_GAP when none does.
inline int32_t ListedKindAt(const std::vector<ListedVolume>& volumes, uint64_t sector)
{
    for (const ListedVolume& volume : volumes) {
        if (sector >= volume.firstSector && sector - volume.firstSector < volume.sectorCount)
            return volume.kind;
    }
    return VOLUME_KIND_GAP;
}

#endif
