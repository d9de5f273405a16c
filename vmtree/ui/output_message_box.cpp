// Message boxes on the screen: the toolkit's own boxes, or a presenter put in their place.
#include "vmtree/ui/output_message.h"

#include <algorithm>

#include "vmtree/ui/message_table.h"
#include "vmtree/ui/message_text_wrap.h"

namespace {

// The smallest screen every box must fit, and what a box takes beside its text (icon,
// spacing, frame).
const FXint kSmallestScreenWidth = 1024;
const FXint kBoxBesideText = 200;

MESSAGE_PRESENTER& Presenter()
{
    static MESSAGE_PRESENTER presenter;
    return presenter;
}

// The text broken into lines that keep the box within the screen, and within the smallest
// one the program is made for: a long path is broken after a "/" where it can be.
FXString TextFittingScreen(FXApp* app, const FXString& text)
{
    FXFont* font = app->getNormalFont();
    const FXint screenWidth = std::min(app->getRootWindow()->getWidth(), kSmallestScreenWidth);
    return WrapTextToWidth(text, screenWidth - kBoxBesideText,
                           [font](const FXString& line) { return font->getTextWidth(line); });
}

// The toolkit's box. The text goes in as an argument of "%s": a percent sign in a text or in
// a file name is shown, never taken as a directive.
FXuint ShowToolkitBox(const MESSAGE_BOX_REQUEST& request)
{
    FXApp* app = FXApp::instance();
    const char* caption = request.caption.text();
    const FXString fitting = TextFittingScreen(app, request.text);
    const char* text = fitting.text();
    FXWindow* owner = request.owner;
    switch (request.icon) {
    case MESSAGE_ICON_QUESTION:
        return owner ? FXMessageBox::question(owner, request.buttons, caption, "%s", text)
                     : FXMessageBox::question(app, request.buttons, caption, "%s", text);
    case MESSAGE_ICON_ERROR:
        return owner ? FXMessageBox::error(owner, request.buttons, caption, "%s", text)
                     : FXMessageBox::error(app, request.buttons, caption, "%s", text);
    default:
        return owner ? FXMessageBox::information(owner, request.buttons, caption, "%s", text)
                     : FXMessageBox::information(app, request.buttons, caption, "%s", text);
    }
}

}  // namespace

MESSAGE_PRESENTER COutputMessage::SetPresenter(MESSAGE_PRESENTER presenter)
{
    MESSAGE_PRESENTER previous = Presenter();
    Presenter() = presenter;
    return previous;
}

unsigned COutputMessage::ShowMessage(int caption, int text, unsigned kind,
                                     const wchar_t* argument, const wchar_t* argument1)
{
    MESSAGE_BOX_REQUEST request;
    // The window that derives from this class owns the box; another object has none.
    request.owner = dynamic_cast<FXWindow*>(this);
    request.caption = g_messageTable.GetMessage(unsigned(caption));
    request.text = ComposeMessageText(g_messageTable.GetMessage(unsigned(text)), argument,
                                      argument1);
    request.kind = kind;
    request.argument = argument;
    request.buttons = MessageButtons(kind);
    request.icon = MessageIcon(kind);
    FXuint clicked = Presenter() ? Presenter()(request) : ShowToolkitBox(request);
    return MessageResult(kind, clicked);
}
