#include "shell/settings_file.h"

#include "vmtree/model/file_replacing_write.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"

#include <sstream>

namespace {

void WriteInt(std::ostream& out, const char* key, int value)
{
    out << '<' << key << '>' << value << "</" << key << ">\n";
}

void WriteBool(std::ostream& out, const char* key, bool value)
{
    WriteInt(out, key, value ? 1 : 0);
}

void WriteOptions(std::ostream& out, const VMWARE_OPTION& vmware, const HARD_DISK_EXECUTE_OPTION& tools)
{
    WriteCDataElement(out, L"VMwarePlayer", vmware.VMwarePlayer);
    WriteCDataElement(out, L"secondExecute", vmware.secondExecute);
    WriteBool(out, "secondExecuteLeafNodeOnly", vmware.secondExecuteLeafNodeOnly);
    WriteCDataElement(out, L"secondExecuteName", vmware.secondExecuteName);
    WriteBool(out, "renameVmxExtension", vmware.renameVmxExtension);
    WriteBool(out, "setDisplayName", vmware.setDisplayName);
    WriteBool(out, "createIndependentDiskChild", vmware.createIndependentDiskChild);
    WriteBool(out, "datVekAbsolute", vmware.datVekAbsolute);
    WriteBool(out, "vekNodeAbsolute", vmware.vekNodeAbsolute);
    WriteCDataElement(out, L"hardDiskExecute1Path", tools.hardDiskExecute1Path);
    WriteBool(out, "hardDiskExecute1LeafNodeOnly", tools.hardDiskExecute1LeafNodeOnly);
    WriteCDataElement(out, L"hardDiskExecute1Name", tools.hardDiskExecute1Name);
    WriteCDataElement(out, L"hardDiskExecute2Path", tools.hardDiskExecute2Path);
    WriteBool(out, "hardDiskExecute2LeafNodeOnly", tools.hardDiskExecute2LeafNodeOnly);
    WriteCDataElement(out, L"hardDiskExecute2Name", tools.hardDiskExecute2Name);
}

// The tab's path as the file stores it: as it stands when the tab asks for the absolute
// form or no relative form exists (it then comes back absolute, and so does the flag);
// otherwise relative to the executable's folder. The relative form drops a trailing '/',
// which is put back ("./" for the folder itself, where "/" would read as absolute) so that
// the path reads back as it was.
std::wstring StoredTabPath(const SettingsTab& tab, const std::wstring& executableDirectory)
{
    std::wstring relative;
    if (tab.pathAbsolute || !ToRelativePath(executableDirectory, tab.path, relative))
        return tab.path;
    if (!tab.path.empty() && tab.path.back() == L'/')
        relative += relative.empty() ? L"./" : L"/";
    return relative;
}

void WriteTabs(std::ostream& out, const std::vector<SettingsTab>& tabs, const std::wstring& executableDirectory)
{
    out << "<vekList>\n";
    for (const SettingsTab& tab : tabs) {
        out << "<vek>\n";
        WriteCDataElement(out, L"title", tab.title);
        WriteCDataElement(out, L"path", StoredTabPath(tab, executableDirectory));
        out << "</vek>\n";
    }
    out << "</vekList>\n";
}

}  // namespace

std::string FormatSettingsFile(const SettingsData& data, const std::wstring& executableDirectory)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    out << "<vekData>\n";
    out << "<windowData>\n";
    WriteInt(out, "x", data.window.x);
    WriteInt(out, "y", data.window.y);
    WriteInt(out, "width", data.window.width);
    WriteInt(out, "height", data.window.height);
    WriteInt(out, "state", data.window.state);
    out << "</windowData>\n";
    WriteOptions(out, data.vmwareOption, data.hardDiskExecuteOption);
    WriteInt(out, "tabIndex", data.tabIndex);
    WriteTabs(out, data.tabs, executableDirectory);
    out << "</vekData>\n";
    return out.str();
}

bool SaveSettingsFile(const std::wstring& executableDirectory, const SettingsData& data)
{
    if (executableDirectory.empty())
        return false;
    // Called from the main window's destructor: nothing may escape from here.
    try {
        return WriteFileReplacing(executableDirectory + L"vek.dat", FormatSettingsFile(data, executableDirectory));
    } catch (...) {
        return false;
    }
}
