/*
 * Installs a process-wide opener that reaches each held folder by the trusted way, and records the
 * first planted link a refused open met, which PlantedLinkMetByHeldFolders then reports.
 */
#include "vmtree/support/held_folders.h"

#include <mutex>
#include <string>

#include "disklib/base/folder_held.h"
#include "vmtree/support/trusted_way.h"

namespace {

std::mutex g_plantedLock;
std::string g_plantedLink;

int OpenTrusted(const char* folder, void* /*user*/)
{
    std::string plantedLink;
    const int fd = OpenFolderByTrustedWay(folder, true, &plantedLink);
    if (fd < 0 && !plantedLink.empty()) {
        std::lock_guard<std::mutex> guard(g_plantedLock);
        // Only the first link met is kept, so a later refusal on another thread cannot replace it.
        if (g_plantedLink.empty())
            g_plantedLink = plantedLink;
    }
    return fd;
}

}  // namespace

void CHeldFolders::Begin()
{
    if (begun_)
        return;
    FolderHeldSetOpener(OpenTrusted, nullptr);
    // The record is cleared only while FolderHeldActive is false, so a link recorded while it is
    // true survives this Begin.
    if (!FolderHeldActive()) {
        std::lock_guard<std::mutex> guard(g_plantedLock);
        g_plantedLink.clear();
    }
    FolderHeldScopeBegin();
    begun_ = true;
}

void CHeldFolders::End()
{
    if (!begun_)
        return;
    // Cleared before the scope ends, so the destructor's End after an explicit End does nothing.
    begun_ = false;
    FolderHeldScopeEnd();
}

std::string PlantedLinkMetByHeldFolders()
{
    std::lock_guard<std::mutex> guard(g_plantedLock);
    return g_plantedLink;
}
