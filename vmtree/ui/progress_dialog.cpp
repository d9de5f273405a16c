#include "vmtree/ui/progress_dialog.h"

#include <chrono>

#include <pthread.h>

namespace {

enum { TEXT_CANCEL = 1, TEXT_TITLE = 95 };
enum { COLUMNS = 37, ROWS = 15 };
// The dialog is a little smaller than its grid, which leaves no gap under the Cancel button.
const FXint WIDTH_CORRECTION = 4;
const FXint HEIGHT_CORRECTION = 12;
const FXuint DIALOG_OPTIONS =
    DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;
static_assert(DIALOG_OPTIONS == 0x320300, "fixed-size dialog decorations");

// One progress report, on the worker thread's stack while the GUI thread answers it.
struct PROGRESS_REPORT {
    u64 done;
    u64 total;
    bool answer;
};

}  // namespace

// Every way of asking to cancel (the Cancel button, Escape, the window's close button, a
// timeout or chore aimed at cancel) goes through onCmdCancel, which asks first and never ends
// the modal loop: only the worker's end does.
FXDEFMAP(CProgressDialog) CProgressDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, CProgressDialog::onCmdCancel),
    FXMAPFUNC(SEL_CHORE, FXDialogBox::ID_CANCEL, CProgressDialog::onCmdCancel),
    FXMAPFUNC(SEL_TIMEOUT, FXDialogBox::ID_CANCEL, CProgressDialog::onCmdCancel),
    FXMAPFUNC(SEL_CLOSE, 0, CProgressDialog::onCmdCancel),
    FXMAPFUNC(SEL_IO_READ, CProgressDialog::ID_THREAD_FINISHED, CProgressDialog::onThreadFinished),
    FXMAPFUNC(SEL_IO_READ, CProgressDialog::ID_PROGRESS, CProgressDialog::onProgress),
};

FXIMPLEMENT(CProgressDialog, FXDialogBox, CProgressDialogMap, ARRAYNUMBER(CProgressDialogMap))

CProgressDialog::CWorkerThread::CWorkerThread(BODY body, CProgressDialog* dialog)
    : body(body), dialog(dialog)
{
}

CProgressDialog::CWorkerThread::~CWorkerThread() { Join(); }

bool CProgressDialog::CWorkerThread::Start()
{
    if (started)
        return false;
    started = pthread_create(&handle, NULL, Enter, this) == 0;
    return started;
}

void CProgressDialog::CWorkerThread::Join()
{
    if (!started)
        return;
    pthread_join(handle, NULL);
    started = false;
}

void* CProgressDialog::CWorkerThread::Enter(void* thread)
{
    static_cast<CWorkerThread*>(thread)->run();
    return NULL;
}

FXint CProgressDialog::CWorkerThread::run() { return (FXint)body(dialog); }

CProgressDialog::CProgressDialog()
    : thread(ThreadMain, this),
      finishedSignal(FXApp::instance(), this, ID_THREAD_FINISHED),
      progressSignal(FXApp::instance(), this, ID_PROGRESS),
      confirmation(FXApp::instance()->getRootWindow())
{
}

CProgressDialog::CProgressDialog(FXWindow* owner, PROGRESS_WORKER worker, void* parameter)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS) - WIDTH_CORRECTION, CellY(ROWS) - HEIGHT_CORRECTION, 0, 0, 0,
                   0, 0, 0),
      worker(worker),
      parameter(parameter),
      thread(ThreadMain, this),
      finishedSignal(owner->getApp(), this, ID_THREAD_FINISHED),
      progressSignal(owner->getApp(), this, ID_PROGRESS),
      confirmation(this)
{
    Build();
}

CProgressDialog::~CProgressDialog() {}

void CProgressDialog::Build()
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    line1Label = CreateLabel(grid, 1, 1, 34, 3, -1);
    line2Label = CreateLabel(grid, 1, 4, 34, 3, -1);
    progressBar = CreateProgressBar(grid, 1, 8, 34, 2, NULL, 0);
    counterLabel = CreateLabel(grid, 2, 11, 23, 2, -1);
    cancelButton = CreateButton(grid, 28, 11, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
    if (!MakeProgressCounterFormat(counterFormat))
        counterFormat[0] = '\0';
}

FXuint CProgressDialog::execute(FXuint placement)
{
    if (line1)
        line1Label->setText(line1);
    if (line2)
        line2Label->setText(line2);
    running = true;
    confirmOpen = false;
    stopAsked = false;
    ProgressThrottleInit(&throttle);
    if (!thread.Start()) {
        // Without a worker nothing would ever end the modal loop: report the failure at once,
        // as an error and never as a cancel.
        running = false;
        result = DISK_ERR_NO_MEMORY;
        return 0;
    }
    return FXDialogBox::execute(placement);
}

long CProgressDialog::ThreadMain(CProgressDialog* dialog)
{
    int workerResult = dialog->worker(dialog->parameter, ProgressCallback, dialog);
    dialog->finishedSignal.setData((void*)(FXival)workerResult);
    dialog->finishedSignal.signal();
    return 0;
}

bool CProgressDialog::ProgressCallback(u64 done, u64 total, void* context)
{
    CProgressDialog* dialog = static_cast<CProgressDialog*>(context);
    const u64 now = (u64)std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    if (!ProgressReportDue(&dialog->throttle, done, total, now))
        return !dialog->stopAsked.load();
    PROGRESS_REPORT report = {done, total, false};
    dialog->progressSignal.setData(&report);
    // The lock is held from the signal until the wait releases it, so the GUI thread cannot
    // acknowledge before this thread waits: no wake-up is lost.
    dialog->mutex.lock();
    dialog->acknowledged = false;
    dialog->progressSignal.signal();
    while (!dialog->acknowledged)
        dialog->condition.wait(dialog->mutex);
    dialog->acknowledged = false;
    dialog->mutex.unlock();
    return report.answer;
}

long CProgressDialog::onProgress(FXObject*, FXSelector, void* data)
{
    PROGRESS_REPORT* report = static_cast<PROGRESS_REPORT*>(data);
    report->answer = UpdateProgress(report->done, report->total);
    mutex.lock();
    acknowledged = true;
    condition.broadcast();
    mutex.unlock();
    return 1;
}

bool CProgressDialog::UpdateProgress(u64 done, u64 total)
{
    counterLabel->setText(FormatProgressCounter(counterFormat, done, total).c_str());
    u32 barDone = 0;
    u32 barTotal = 0;
    ScaleProgressForBar(done, total, &barDone, &barTotal);
    progressBar->setTotal(barTotal);
    progressBar->setProgress(barDone);
    return running;
}

long CProgressDialog::onCmdCancel(FXObject*, FXSelector, void*)
{
    // Nothing more once a cancel is under way or the worker has ended, and nothing while the
    // confirmation is already open.
    if (!running || confirmOpen)
        return 1;
    confirmOpen = true;
    // Reports keep being answered meanwhile: the nested modal loop delivers the signals.
    if (confirmation.execute(PLACEMENT_OWNER) != 0 && running) {
        running = false;
        stopAsked = true;
        cancelButton->disable();
    }
    confirmOpen = false;
    return 1;
}

long CProgressDialog::onThreadFinished(FXObject*, FXSelector, void* data)
{
    thread.Join();
    result = (int)(FXival)data;
    if (confirmOpen) {
        getApp()->stopModal(&confirmation, 0);
        confirmation.hide();
        confirmOpen = false;
    }
    running = false;
    getApp()->stopModal(this, 1);
    hide();
    return 1;
}
