/*
 * Loads the program's settings file, vek.dat in the executable's folder, into SettingsData and
 * gives a reason when a file that is there could not be used. LoadSettingsFile works out that
 * reason first, then ReadSettingsDocument fills the data in document order: the window rectangle,
 * the VMwarePlayer path, the other options, the tab index, then the tab list. Values already in
 * data stand until a read reaches them, so a read that fails partway leaves the later fields as
 * the caller set them.
 */
#include "shell/settings_file.h"

#include "vmtree/model/xml_file.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"

namespace {

// Fails on a missing element or on text that is not a plain decimal int; out is written only on
// success.
bool ReadIntChild(const TiXmlElement* element, const char* name, int& out)
{
    std::wstring text;
    return GetChildXmlText(element, name, text) && ParseDecimalInt(text, out);
}

// A string option: a missing element or one without text gives the empty string.
void ReadStringOption(const TiXmlElement* element, const char* key, std::wstring& out)
{
    if (!GetChildXmlText(element, key, out))
        out.clear();
}

void ReadOptions(const TiXmlElement* root, VMWARE_OPTION& vmware, HARD_DISK_EXECUTE_OPTION& tools)
{
    // The defaults here are those of the file's table, not the first-start values: a file
    // without a flag that starts true reads it as false.
    ReadStringOption(root, "secondExecute", vmware.secondExecute);
    ReadXmlBool(root, "secondExecuteLeafNodeOnly", false, vmware.secondExecuteLeafNodeOnly);
    ReadStringOption(root, "secondExecuteName", vmware.secondExecuteName);
    ReadXmlBool(root, "renameVmxExtension", false, vmware.renameVmxExtension);
    ReadXmlBool(root, "setDisplayName", true, vmware.setDisplayName);
    ReadXmlBool(root, "createIndependentDiskChild", false, vmware.createIndependentDiskChild);
    ReadXmlBool(root, "datVekAbsolute", true, vmware.datVekAbsolute);
    ReadXmlBool(root, "vekNodeAbsolute", false, vmware.vekNodeAbsolute);
    ReadStringOption(root, "hardDiskExecute1Path", tools.hardDiskExecute1Path);
    ReadXmlBool(root, "hardDiskExecute1LeafNodeOnly", false, tools.hardDiskExecute1LeafNodeOnly);
    ReadStringOption(root, "hardDiskExecute1Name", tools.hardDiskExecute1Name);
    ReadStringOption(root, "hardDiskExecute2Path", tools.hardDiskExecute2Path);
    ReadXmlBool(root, "hardDiskExecute2LeafNodeOnly", false, tools.hardDiskExecute2LeafNodeOnly);
    ReadStringOption(root, "hardDiskExecute2Name", tools.hardDiskExecute2Name);
}

// A tab's path as stored: absolute as it stands, relative against the executable's folder.
bool ResolveTabPath(const std::wstring& executableDirectory, SettingsTab& tab)
{
    tab.pathAbsolute = IsAbsolutePath(tab.path);
    if (tab.pathAbsolute)
        return true;
    std::wstring joined = executableDirectory + tab.path;
    // With an empty stored path the join is the executable's folder itself, whose trailing
    // separator is dropped before normalizing.
    if (tab.path.empty())
        StripTrailingSlash(joined);
    return NormalizePath(joined, tab.path);
}

bool ReadTabs(const TiXmlElement* vekList, const std::wstring& executableDirectory,
              std::vector<SettingsTab>& tabs)
{
    // Cleared first; on failure the tabs read before the bad entry stay in the vector.
    tabs.clear();
    // From the first "vek" on, every element counts as a tab, whatever its name.
    for (const TiXmlElement* entry = vekList->FirstChildElement("vek"); entry;
         entry = entry->NextSiblingElement()) {
        SettingsTab tab;
        // An entry without title or path text, or whose relative path cannot be normalized, fails
        // the whole list.
        if (!GetChildXmlText(entry, "title", tab.title) || !GetChildXmlText(entry, "path", tab.path) ||
            !ResolveTabPath(executableDirectory, tab))
            return false;
        tabs.push_back(tab);
    }
    return true;
}

// Why the file at path, there but not loaded, could not be read; empty when nothing is
// there (no file, or a link to nothing): that is a first start, not a file to keep.
std::string UnreadableReason(const std::wstring& path, XML_LOAD_RESULT loaded)
{
    switch (loaded) {
    case XML_LOAD_TOO_LARGE:
        return "it is larger than 64 MiB";
    case XML_LOAD_NOT_UTF8:
        return "its text is not valid UTF-8 or holds a zero byte";
    case XML_LOAD_TOO_DEEP:
        return "its elements are nested too deep";
    case XML_LOAD_MALFORMED:
        return "it is empty or not well-formed XML";
    default:
        break;
    }
    // Reached for results without a specific reason, where the file may be missing, not a regular
    // file, or not readable.
    if (!PathExists(path))
        return std::string();
    return IsNotRegularFile(path) ? "it is not a regular file (a folder, a named pipe or a device)"
                                  : "it cannot be opened or read";
}

}  // namespace

bool ReadWindowData(const TiXmlElement* windowData, WindowData& window)
{
    // Stops at the first missing or bad field; the caller then resets the whole rectangle, so no
    // mix of read and default values survives.
    return ReadIntChild(windowData, "x", window.x) && ReadIntChild(windowData, "y", window.y) &&
           ReadIntChild(windowData, "width", window.width) &&
           ReadIntChild(windowData, "height", window.height) &&
           ReadIntChild(windowData, "state", window.state);
}

bool ReadSettingsDocument(const TiXmlDocument& document, const std::wstring& executableDirectory,
                          SettingsData& data)
{
    const TiXmlElement* root = document.FirstChildElement("vekData");
    if (!root)
        return false;
    // A missing windowData keeps the rectangle data came with; one with a bad field falls back to
    // WindowData's defaults.
    if (const TiXmlElement* windowData = root->FirstChildElement("windowData")) {
        if (!ReadWindowData(windowData, data.window))
            data.window = WindowData();
    }
    // Unlike the other options, VMwarePlayer is required: without it the read fails, and the
    // options, tab index and tabs keep what data came with.
    if (!GetChildXmlText(root, "VMwarePlayer", data.vmwareOption.VMwarePlayer))
        return false;
    ReadOptions(root, data.vmwareOption, data.hardDiskExecuteOption);
    // A missing or bad tabIndex becomes 0 rather than failing the read.
    if (!ReadIntChild(root, "tabIndex", data.tabIndex))
        data.tabIndex = 0;
    const TiXmlElement* vekList = root->FirstChildElement("vekList");
    if (!vekList)
        return false;
    return ReadTabs(vekList, executableDirectory, data.tabs);
}

bool LoadSettingsFile(const std::wstring& executableDirectory, SettingsData& data,
                      std::string* unreadable)
{
    // Cleared up front so every early return, the empty-directory one included, leaves no stale
    // reason.
    if (unreadable)
        unreadable->clear();
    if (executableDirectory.empty())
        return false;
    const std::wstring path = executableDirectory + L"vek.dat";
    TiXmlDocument document;
    const XML_LOAD_RESULT loaded = LoadXmlFile(path, document);
    // A file that parses but lacks a vekData root still gets a reason, though the read below fails
    // the same way without it.
    std::string why = loaded != XML_LOAD_OK ? UnreadableReason(path, loaded)
                      : document.FirstChildElement("vekData") ? std::string()
                                                               : "it holds no settings of VEK";
    if (unreadable)
        *unreadable = why;
    // Nothing was parsed, so data keeps every value it came with.
    if (loaded != XML_LOAD_OK)
        return false;
    return ReadSettingsDocument(document, executableDirectory, data);
}
