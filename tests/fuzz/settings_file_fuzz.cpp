// Settings files from arbitrary bytes: whatever was read (also from a file that stops
// early) is written as a file that loads and reads back whole into the same settings,
// every field and every tab.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/settings_file.h"
#include "tests/support/option_records.h"
#include "vmtree/model/xml_file.h"

namespace {

const wchar_t EXECUTABLE_DIRECTORY[] = L"/fuzz/vek/bin/";

void Require(bool condition)
{
    if (!condition)
        abort();
}

void RequireSameSettings(const SettingsData& a, const SettingsData& b)
{
    Require(a.window.x == b.window.x && a.window.y == b.window.y &&
            a.window.width == b.window.width && a.window.height == b.window.height &&
            a.window.state == b.window.state);
    Require(SameVMwareOption(a.vmwareOption, b.vmwareOption));
    Require(SameHardDiskExecuteOption(a.hardDiskExecuteOption, b.hardDiskExecuteOption));
    Require(a.tabIndex == b.tabIndex);
    Require(a.tabs.size() == b.tabs.size());
    for (size_t i = 0; i < a.tabs.size(); ++i) {
        Require(a.tabs[i].title == b.tabs[i].title);
        Require(a.tabs[i].path == b.tabs[i].path);
        Require(a.tabs[i].pathAbsolute == b.tabs[i].pathAbsolute);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument document;
    if (LoadXmlText(std::string((const char*)data, size), document) != XML_LOAD_OK)
        return 0;
    SettingsData first;
    ReadSettingsDocument(document, EXECUTABLE_DIRECTORY, first);
    TiXmlDocument written;
    Require(LoadXmlText(FormatSettingsFile(first, EXECUTABLE_DIRECTORY), written) == XML_LOAD_OK);
    SettingsData second;
    Require(ReadSettingsDocument(written, EXECUTABLE_DIRECTORY, second));
    RequireSameSettings(first, second);
    return 0;
}
