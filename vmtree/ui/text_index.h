// Indices of the message table that more than one place names.
#ifndef VMTREE_UI_TEXT_INDEX_H
#define VMTREE_UI_TEXT_INDEX_H

enum {
    TEXT_CAPTION_ERROR = 59,     // caption of every error box (MESSAGE_ERROR)
    TEXT_CAPTION_QUESTION = 60   // caption of the node operations' confirmations
};

#endif
