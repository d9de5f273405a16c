// The tree page's questions to the user: a folder, a new name, and the progress of a long
// operation.
#include "vmtree/page/vek_frame.h"

#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/input_new_name_dialog.h"
#include "vmtree/ui/message_table.h"

bool CVEKFrame::SelectDirectory(int titleText, const std::wstring& start, std::wstring& chosen)
{
    // The folder dialog, 400 by 300, is owned by this page and titled from the message table.
    FXDirDialog dialog(this, g_messageTable.GetMessage(titleText), 0, 0, 0, 400, 300);
    dialog.setDirectory(WideToFxString(start));
    if (!dialog.execute(PLACEMENT_CURSOR)) return false;
    chosen = FxStringToWide(dialog.getDirectory());
    return true;
}

bool CVEKFrame::InputNewName(const std::wstring& oldName, std::wstring& newName)
{
    CInputNewNameDialog dialog(this);
    dialog.oldName = oldName;
    // newName starts as oldName, so accepting without editing gives back the old name.
    dialog.newName = oldName;
    if (!dialog.execute(PLACEMENT_CURSOR)) return false;
    newName = dialog.newName;
    return true;
}

int CVEKFrame::RunWithProgress(FXWindow* owner, PROGRESS_WORKER worker, void* parameter,
                               const char* line1, const char* line2)
{
    // worker and parameter go to the dialog; execute's own return is not used, only the result the
    // dialog keeps.
    CProgressDialog dialog(owner, worker, parameter);
    dialog.line1 = line1;
    dialog.line2 = line2;
    dialog.execute(PLACEMENT_CURSOR);
    return dialog.result;
}
