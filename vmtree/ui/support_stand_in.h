// TEMPORARY: stands in for the message table, and message boxes until the
// branch that builds them is merged. Removed at that merge.
#ifndef VMTREE_UI_SUPPORT_STAND_IN_H
#define VMTREE_UI_SUPPORT_STAND_IN_H

#include <fx.h>

class COutputMessage {
public:
    virtual ~COutputMessage() {}
};

struct StandInMessageTable {
    FXString GetMessage(unsigned index) { return FXString("text ") + FXStringVal((FXint)index); }
};
inline StandInMessageTable g_messageTable;

#endif
