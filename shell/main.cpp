// The program's entry: the locale and the UI texts for the whole process, then one run of
// the window after another while a run asks for a restart (the font change).
#include <clocale>
#include <memory>

#include "shell/font_file.h"
#include "shell/main_frame.h"
#include "shell/restart_loop.h"
#include "vmtree/durable/copy_settling.h"
#include "vmtree/support/executable_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/message_table.h"

namespace {

int RunApplication(int argc, char** argv)
{
    FXApp application("VEK", "rixo");
    application.init(argc, argv);
    FXString description;
    // A missing or damaged font file keeps the toolkit's normal font. The application does not
    // delete a font it is given; this one goes before the application and its windows.
    std::unique_ptr<FXFont> font;
    if (ReadFontFile(FontFilePath(FXSystem::getHomeDirectory()), description)) {
        font.reset(new FXFont(&application, description));
        application.setNormalFont(font.get());
    }
    CMainFrame* mainFrame = new CMainFrame(&application);
    application.create();
    mainFrame->show();
    return application.run();
    // Leaving deletes the application and with it every window: the main window writes the
    // settings file while the display is still open.
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    const std::wstring directory = GetExecutableDirectory();
    if (directory.empty()) return 1;
    if (g_messageTable.Load(WideToUtf8(directory + L"vekmsg.txt").c_str()) != 0) return 1;
    // Copies cut short by the last run are finished or undone before any window shows them.
    SettleInterruptedCopies();
    const int result = RunWithRestarts(argc, argv, RunApplication);
    std::setlocale(LC_ALL, "C");
    return result;
}
