/*
 * Loads the message table from the source tree unless it already holds texts.
 */
#include "tests/xsupport/x_texts.h"

#include "vmtree/ui/message_table.h"

bool LoadMessageTexts()
{
    if (g_messageTable.GetCount() == 0)
        g_messageTable.Load(VEK_SOURCE_DIR "/resources/vekmsg.txt");
    return g_messageTable.GetCount() > 0;
}
