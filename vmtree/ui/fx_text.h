// Wide text to and from the toolkit's UTF-8 strings, keeping every byte (also embedded NULs).
#ifndef VMTREE_UI_FX_TEXT_H
#define VMTREE_UI_FX_TEXT_H

#include <fx.h>

#include <string>

FXString WideToFxString(const std::wstring& text);
std::wstring FxStringToWide(const FXString& text);

#endif
