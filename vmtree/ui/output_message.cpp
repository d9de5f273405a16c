#include "vmtree/ui/output_message.h"

#include <string>

#include "vmtree/support/wide_text.h"

FXuint MessageButtons(unsigned kind)
{
    switch (kind) {
    case MESSAGE_YESNO: return MBOX_YES_NO;
    case MESSAGE_OKCANCEL: return MBOX_OK_CANCEL;
    case MESSAGE_YESNOCANCEL: return MBOX_YES_NO_CANCEL;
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
        return clicked == MBOX_CLICKED_YES ? MESSAGE_RESULT_YES : MESSAGE_RESULT_NO;
    case MESSAGE_OKCANCEL:
        return clicked == MBOX_CLICKED_OK ? MESSAGE_RESULT_YES : MESSAGE_RESULT_CANCEL;
    case MESSAGE_YESNOCANCEL:
        if (clicked == MBOX_CLICKED_YES)
            return MESSAGE_RESULT_YES;
        return clicked == MBOX_CLICKED_NO ? MESSAGE_RESULT_NO : MESSAGE_RESULT_CANCEL;
    default:
        return MESSAGE_RESULT_YES;
    }
}

FXString ComposeMessageText(const FXString& text, const wchar_t* argument)
{
    if (argument == NULL)
        return text;
    std::string composed(text.text(), size_t(text.length()));
    size_t placeholder = composed.find("%0");
    if (placeholder != std::string::npos)
        composed.replace(placeholder, 2, WideToUtf8(argument));
    return FXString(composed.c_str(), FXint(composed.size()));
}
