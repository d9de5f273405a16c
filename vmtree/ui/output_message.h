// Message boxes: the one way the program shows a message. A window that shows boxes derives
// from COutputMessage and owns the boxes it shows.
#ifndef VMTREE_UI_OUTPUT_MESSAGE_H
#define VMTREE_UI_OUTPUT_MESSAGE_H

#include <fx.h>

#include <functional>

// Kinds of box: their buttons, icon and results. Any other kind shows an information box.
enum {
    MESSAGE_INFORMATION = 0,   // OK; result 0
    MESSAGE_YESNO = 1,         // Yes, No; 0 for Yes, 1 otherwise
    MESSAGE_ERROR = 2,         // OK; result 0
    MESSAGE_OKCANCEL = 3,      // OK, Cancel; 0 for OK, 2 otherwise
    MESSAGE_YESNOCANCEL = 4    // Yes, No, Cancel; 0 for Yes, 1 for No, 2 otherwise
};

// Results of COutputMessage::ShowMessage. Closing a box without a button is "otherwise".
enum {
    MESSAGE_RESULT_YES = 0,   // also OK
    MESSAGE_RESULT_NO = 1,
    MESSAGE_RESULT_CANCEL = 2
};

// The toolkit function that shows a kind of box.
enum MESSAGE_ICON { MESSAGE_ICON_INFORMATION, MESSAGE_ICON_QUESTION, MESSAGE_ICON_ERROR };

// One box as it is about to be shown.
struct MESSAGE_BOX_REQUEST {
    FXWindow* owner;            // null: owned by the application
    FXString caption;
    FXString text;              // with the argument put in; shown literally
    unsigned kind;              // as passed to ShowMessage
    const wchar_t* argument;    // as passed to ShowMessage, may be null
    FXuint buttons;             // MBOX_OK, MBOX_YES_NO, ...
    MESSAGE_ICON icon;
};

// Shows a box and answers the toolkit's MBOX_CLICKED_* value (anything else for a box
// closed without a button). Tests put one in place to run headless with scripted answers.
typedef std::function<FXuint(const MESSAGE_BOX_REQUEST&)> MESSAGE_PRESENTER;

// Decisions of a box, without a display.
FXuint MessageButtons(unsigned kind);
MESSAGE_ICON MessageIcon(unsigned kind);
unsigned MessageResult(unsigned kind, FXuint clicked);
// The text with the first "%0" replaced by the UTF-8 form of argument and the first "%1" by
// that of argument1 (each when not null); further placeholders, and the arguments' own
// characters, stay as they are.
FXString ComposeMessageText(const FXString& text, const wchar_t* argument,
                            const wchar_t* argument1 = NULL);

class COutputMessage {
public:
    virtual ~COutputMessage() {}

    // A modal box with the texts caption and text of the message table; see the kinds above.
    // A text that names two things takes the second as argument1 ("%1").
    unsigned ShowMessage(int caption, int text, unsigned kind, const wchar_t* argument = NULL,
                         const wchar_t* argument1 = NULL);

    // Replaces the presenter of every box; an empty one restores the toolkit's boxes.
    // Returns the one in place before.
    static MESSAGE_PRESENTER SetPresenter(MESSAGE_PRESENTER presenter);

protected:
    COutputMessage() {}
    COutputMessage(const COutputMessage&) = default;
    COutputMessage& operator=(const COutputMessage&) = default;
};

#endif
