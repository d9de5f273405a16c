/*
 * Maps a box kind to its toolkit buttons, icon and result code, and fills the %0 and %1
 * placeholders of a message text, all without touching a display.
 */
#include "vmtree/ui/output_message.h"

#include <string>
#include <utility>

#include "vmtree/support/wide_text.h"

FXuint MessageButtons(unsigned kind)
{
    switch (kind) {
    case MESSAGE_YESNO: return MBOX_YES_NO;
    case MESSAGE_OKCANCEL: return MBOX_OK_CANCEL;
    case MESSAGE_YESNOCANCEL: return MBOX_YES_NO_CANCEL;
    // MESSAGE_INFORMATION, MESSAGE_ERROR and any unknown kind get a single OK.
    default: return MBOX_OK;
    }
}

MESSAGE_ICON MessageIcon(unsigned kind)
{
    switch (kind) {
    case MESSAGE_YESNO:
    case MESSAGE_YESNOCANCEL: return MESSAGE_ICON_QUESTION;
    case MESSAGE_ERROR: return MESSAGE_ICON_ERROR;
    default: return MESSAGE_ICON_INFORMATION;
    }
}

unsigned MessageResult(unsigned kind, FXuint clicked)
{
    switch (kind) {
    case MESSAGE_YESNO:
        // Any click other than Yes, including closing the box, counts as No.
        return clicked == MBOX_CLICKED_YES ? MESSAGE_RESULT_YES : MESSAGE_RESULT_NO;
    case MESSAGE_OKCANCEL:
        return clicked == MBOX_CLICKED_OK ? MESSAGE_RESULT_YES : MESSAGE_RESULT_CANCEL;
    case MESSAGE_YESNOCANCEL:
        if (clicked == MBOX_CLICKED_YES)
            return MESSAGE_RESULT_YES;
        // In three-button boxes anything other than Yes or No, such as closing, is Cancel.
        return clicked == MBOX_CLICKED_NO ? MESSAGE_RESULT_NO : MESSAGE_RESULT_CANCEL;
    default:
        // One-button boxes report YES whatever was clicked.
        return MESSAGE_RESULT_YES;
    }
}

FXString ComposeMessageText(const FXString& text, const wchar_t* argument,
                            const wchar_t* argument1)
{
    std::string composed(text.text(), size_t(text.length()));
    // Both places are found in the text as it stands, and the later one is filled first:
    // what an argument brings in is never taken for a placeholder.
    struct { size_t at; const wchar_t* value; } fills[2] = {
        {argument ? composed.find("%0") : std::string::npos, argument},
        {argument1 ? composed.find("%1") : std::string::npos, argument1},
    };
    // Example: "copy %0 to %1" has %0 at 5 and %1 at 11; the swap replaces offset 11 first, so
    // offset 5 is still right when %0 is filled.
    if (fills[0].at != std::string::npos && fills[0].at < fills[1].at &&
        fills[1].at != std::string::npos)
        std::swap(fills[0], fills[1]);
    for (const auto& fill : fills)
        if (fill.at != std::string::npos)
            composed.replace(fill.at, 2, WideToUtf8(fill.value));
    return FXString(composed.c_str(), FXint(composed.size()));
}
