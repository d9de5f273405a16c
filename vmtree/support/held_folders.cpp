#include "vmtree/support/held_folders.h"

#include <string>

#include "disklib/base/folder_held.h"
#include "vmtree/support/trusted_way.h"

namespace {

int OpenTrusted(const char* folder, void* /*user*/)
{
    std::string plantedLink;
    return OpenFolderByTrustedWay(folder, true, &plantedLink);
}

}  // namespace

void CHeldFolders::Begin()
{
    if (begun_)
        return;
    FolderHeldSetOpener(OpenTrusted, nullptr);
    FolderHeldScopeBegin();
    begun_ = true;
}

void CHeldFolders::End()
{
    if (!begun_)
        return;
    begun_ = false;
    FolderHeldScopeEnd();
}
