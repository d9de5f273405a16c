// The settings file "vek.dat" in the executable's folder: window geometry, the two option
// records and the open tabs. The main window's LoadSettings and SaveSettings only copy
// their fields to and from SettingsData:
//
//   LoadSettings:  SettingsData data;   // starts with the constructor's defaults
//                  bool whole = LoadSettingsFile(GetExecutableDirectory(), data);
//                  then window -> x, y, width, height, state; the two option records;
//                  tabIndex -> the restore index; tabs -> pendingTabs (also when !whole:
//                  a read that stops early leaves the defaults in what it did not reach).
//   SaveSettings:  data.window = WindowDataToSave(isMaximized(), isMinimized(),
//                                                {getX(), getY(), getWidth(), getHeight()},
//                                                the geometry loaded at start);
//                  the option records; tabIndex = tabBook->getCurrent(); per tab with a
//                  page {label, dataFilePath, dataPathAbsolute}; then
//                  SaveSettingsFile(GetExecutableDirectory(), data), all inside one
//                  try { } catch (...) { return false; }, since it runs in the destructor.
#ifndef SHELL_SETTINGS_FILE_H
#define SHELL_SETTINGS_FILE_H

#include "shell/settings_data.h"

#include <string>

#include <tinyxml.h>

// A decimal int: an optional '+' or '-', one or more digits, within the range of int, and
// nothing else (no blanks); false (out unchanged) otherwise.
bool ParseDecimalInt(const std::wstring& text, int& out);

// out = the boolean text of element's child key: "1" and "+1" are true, "0", "+0" and "-0"
// false; a missing child and any other text give defaultValue.
void ReadXmlBool(const TiXmlElement* element, const char* key, bool defaultValue, bool& out);

// x, y, width, height and state from the children of windowData, in this order; false at
// the first one that is missing or not a decimal int.
bool ReadWindowData(const TiXmlElement* windowData, WindowData& window);

// Reads a loaded settings document into data, field by field in the file's order; true
// when everything including the tab list was read. A failing step returns false at once
// and leaves data as it is then: a missing "vekData" changes nothing; a missing
// "VMwarePlayer" keeps the window data read before it and the option defaults; a broken tab
// entry keeps the tabs before it. Relative tab paths are taken against executableDirectory
// (with its trailing '/') and normalised.
bool ReadSettingsDocument(const TiXmlDocument& document, const std::wstring& executableDirectory,
                          SettingsData& data);

// Loads executableDirectory + "vek.dat" (through the XML loader's depth and size checks)
// and reads it into data as ReadSettingsDocument does; false without a folder or a
// loadable file (data unchanged then). *unreadable (when given) says why a file that is
// there could not be read at all (not UTF-8, malformed, no "vekData", not a regular file,
// ...), so that it can be kept before a new one is written; it is empty when the file was
// read, even in part, and when there is none (no file, a link to nothing).
bool LoadSettingsFile(const std::wstring& executableDirectory, SettingsData& data,
                      std::string* unreadable = nullptr);

// Moves executableDirectory + "vek.dat" aside, never over another file: to
// "vek.dat.unreadable", or "vek.dat.unreadable-2", -3, ... when that is taken. *keptPath =
// where it went; false (the file left in place) when it could not be moved.
bool KeepUnreadableSettingsFile(const std::wstring& executableDirectory, std::wstring* keptPath);

// The whole text of the settings file for data. Tab paths are written absolute where the
// tab asks for it, otherwise relative to executableDirectory (absolute when no relative
// form exists).
std::string FormatSettingsFile(const SettingsData& data, const std::wstring& executableDirectory);

// Writes executableDirectory + "vek.dat" through a temporary renamed over the old file, so
// a failed write leaves the old file whole; true when the file was written to the end.
// Never throws; false without a folder.
bool SaveSettingsFile(const std::wstring& executableDirectory, const SettingsData& data);

// The geometry to save: a maximized or minimized window keeps what was loaded at start
// (state 1 or 2), a normal one saves its current position and size (state 0).
WindowData WindowDataToSave(bool maximized, bool minimized, const WindowData& current,
                            const WindowData& loaded);

#endif
