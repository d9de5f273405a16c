// Runs one long disk operation on a worker thread behind a modal dialog with two caption lines,
// a progress bar, a done / total counter and a Cancel button.
//
// A progress report of the worker that shows something new (see ProgressReportDue) is a
// synchronous exchange with the GUI thread: the worker posts the counts through a GUI signal
// and waits until the GUI thread has shown them and answered whether to go on. The others the
// worker answers itself, with "stop" once a cancel has been confirmed. The modal loop ends
// only when the worker has returned and its thread has been joined, so the dialog outlives
// every use the worker makes of it.
#ifndef VMTREE_UI_PROGRESS_DIALOG_H
#define VMTREE_UI_PROGRESS_DIALOG_H

#include "disklib/base/types.h"
#include "vmtree/support/progress_worker.h"
#include "vmtree/ui/base_dialog.h"
#include "vmtree/ui/progress_counter.h"
#include "vmtree/ui/yes_no_dialog.h"

#include <pthread.h>

#include <atomic>

class CProgressDialog : public CVDialogBase {
    FXDECLARE(CProgressDialog)
public:
    // The worker thread. It keeps the pthread_t it was started with and is joined through it:
    // the toolkit's own thread id is cleared when run() returns, so joining through the
    // toolkit would fail and leak the thread's stack.
    class CWorkerThread : public FXThread {
    public:
        typedef long (*BODY)(CProgressDialog* dialog);
        CWorkerThread(BODY body, CProgressDialog* dialog);
        virtual ~CWorkerThread();
        // Starts run() on a new thread with the default stack size; false when the system
        // cannot make the thread.
        bool Start();
        // Waits until run() has returned; does nothing when no thread was started.
        void Join();

    protected:
        virtual FXint run();

    private:
        BODY body;
        CProgressDialog* dialog;
        pthread_t handle;
        bool started = false;

        static void* Enter(void* thread);
        CWorkerThread(const CWorkerThread&);
        CWorkerThread& operator=(const CWorkerThread&);
    };

    enum { ID_THREAD_FINISHED = FXDialogBox::ID_LAST, ID_PROGRESS, ID_LAST };

    CProgressDialog(FXWindow* owner, PROGRESS_WORKER worker, void* parameter);
    virtual ~CProgressDialog();

    // Shows the caption lines, starts the worker and runs the dialog modally until the
    // worker has finished. Read result afterwards.
    virtual FXuint execute(FXuint placement = PLACEMENT_CURSOR);

    long onCmdCancel(FXObject* sender, FXSelector selector, void* data);
    long onThreadFinished(FXObject* sender, FXSelector selector, void* data);
    long onProgress(FXObject* sender, FXSelector selector, void* data);

    // The worker's result, valid once execute has returned; a negative error when the
    // worker thread could not be started.
    int result = DISK_OK;
    // UTF-8 caption lines set by the caller before execute; null leaves a line empty. Not
    // owned; they must live until execute has begun.
    const char* line1 = nullptr;
    const char* line2 = nullptr;

protected:
    CProgressDialog();

    // Shows one report; the answer is whether the worker goes on.
    bool UpdateProgress(u64 done, u64 total);
    static long ThreadMain(CProgressDialog* dialog);
    static bool ProgressCallback(u64 done, u64 total, void* dialog);

    PROGRESS_WORKER worker = nullptr;
    void* parameter = nullptr;
    CWorkerThread thread;
    bool running = false;      // the answer every report gets; GUI thread only
    bool confirmOpen = false;  // the cancel confirmation is shown; GUI thread only
    FXGUISignal finishedSignal;
    FXGUISignal progressSignal;
    FXMutex mutex;
    bool acknowledged = false;  // guarded by mutex: the GUI thread has answered a report
    // Set by the GUI thread once a cancel is confirmed; the worker answers the reports it
    // does not hand over with it.
    std::atomic<bool> stopAsked{false};
    PROGRESS_THROTTLE throttle;  // worker thread only (reset before it starts)
    FXCondition condition;
    CYesNoDialog confirmation;
    FXLabel* line1Label = nullptr;
    FXLabel* line2Label = nullptr;
    FXProgressBar* progressBar = nullptr;
    FXLabel* counterLabel = nullptr;
    FXButton* cancelButton = nullptr;
    char counterFormat[PROGRESS_COUNTER_FORMAT_SIZE];

private:
    void Build();

    CProgressDialog(const CProgressDialog&);
    CProgressDialog& operator=(const CProgressDialog&);
};

#endif
