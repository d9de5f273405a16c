/*
 * Runs a modal file dialog for any file and copies the accepted file name into a text field.
 */
#include "shell/program_browse_dialog.h"

#include "vmtree/ui/last_directory.h"
#include "vmtree/ui/message_table.h"

namespace {

enum { TEXT_ANY_FILE_PATTERNS = 42 };

}  // namespace

bool BrowseFileIntoField(FXWindow* owner, FXTextField* field)
{
    FXFileDialog dialog(owner, FXString(), 0, 0, 0, 500, 300);
    dialog.setSelectMode(SELECTFILE_ANY);
    dialog.setPatternList(g_messageTable.GetMessage(TEXT_ANY_FILE_PATTERNS));
    dialog.setDirectory(g_lastDirectory);
    // On Cancel the field keeps its text and the result is false.
    if (!dialog.execute(PLACEMENT_CURSOR)) return false;
    field->setText(dialog.getFilename());
    return true;
}
