/*
 * Converts wide text to the toolkit's UTF-8 strings and back, passing explicit lengths so embedded
 * NULs survive.
 */
#include "vmtree/ui/fx_text.h"

#include "vmtree/support/wide_text.h"

FXString WideToFxString(const std::wstring& text)
{
    std::string utf8 = WideToUtf8(text);
    return FXString(utf8.data(), (FXint)utf8.size());
}

std::wstring FxStringToWide(const FXString& text)
{
    return Utf8ToWide(std::string(text.text(), (size_t)text.length()));
}
