// Indices of the message table that more than one place names.
#ifndef VMTREE_UI_TEXT_INDEX_H
#define VMTREE_UI_TEXT_INDEX_H

enum {
    TEXT_CAPTION_ERROR = 59,     // caption of every error box (MESSAGE_ERROR)
    TEXT_CAPTION_QUESTION = 60,  // caption of the node operations' confirmations
    TEXT_TREE_NOT_SAVED = 63,    // the tree data file could not be written
    TEXT_TREE_FILE_CHANGED = 139, // another tab or program changed the tree data file (%0)
    TEXT_NAME_NOT_STORABLE = 144, // a path or file name the tree data file cannot hold (%0)
    // The tree data file (%0) changed since the page read or saved it and cannot be read
    // again: the page shows its tree as last read or saved and did not save.
    TEXT_TREE_FILE_UNREADABLE = 145
};

#endif
