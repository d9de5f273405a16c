// The progress dialog driven by a scripted worker that waits on a gate after every report, so
// each step of a test sees the dialog in a known state.
#include "vmtree/ui/progress_dialog.h"

#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_script.h"
#include "tests/xsupport/x_window_events.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fxkeys.h>
#include <dirent.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Loads the message texts once, before any test in the program runs.
class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

// The dialog with its widgets open to the test.
class PeekProgressDialog : public CProgressDialog {
public:
    // Creates the dialog under the test application's root window with the given worker and
    // parameter. The accessors read the protected widgets and state, so the steps can check them.
    PeekProgressDialog(PROGRESS_WORKER worker, void* parameter)
        : CProgressDialog(TestApp()->getRootWindow(), worker, parameter)
    {
    }
    FXString Counter() const { return counterLabel->getText(); }
    FXuint BarTotal() const { return progressBar->getTotal(); }
    FXuint BarProgress() const { return progressBar->getProgress(); }
    FXString Line1() const { return line1Label->getText(); }
    FXString Line2() const { return line2Label->getText(); }
    bool CancelEnabled() const { return cancelButton->isEnabled() != FALSE; }
    FXButton* CancelButton() const { return cancelButton; }
    CYesNoDialog* Confirmation() { return &confirmation; }
    bool ConfirmOpen() const { return confirmOpen; }
};

// Reports the scripted counts one by one and waits on the gate after each report that was
// answered "go on"; stops with DISK_CANCELLED at the first "stop".
struct ScriptedWorker {
    // Pairs of done and total, sent in order.
    std::vector<std::pair<u64, u64>> reports;
    // Returned when every report was answered go on.
    int finalResult = DISK_OK;
    // Starts at zero, so each wait blocks until Release posts once.
    FXSemaphore gate{0};
    // Atomic because the worker thread writes these while script steps on the UI thread read them.
    std::atomic<int> answered{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> started{false};
    // Guards answers, which, unlike the flags, is not atomic.
    std::mutex answersLock;
    std::vector<bool> answers;

    // Runs on the thread the dialog starts, with the callback and context the dialog passes.
    static int Run(void* parameter, PROGRESS_CALLBACK progress, void* context)
    {
        ScriptedWorker* self = static_cast<ScriptedWorker*>(parameter);
        self->started = true;
        for (const auto& report : self->reports) {
            // The callback answers false once a cancel has been confirmed, as the tests expecting
            // DISK_CANCELLED show.
            bool goOn = progress(report.first, report.second, context);
            {
                std::lock_guard<std::mutex> lock(self->answersLock);
                self->answers.push_back(goOn);
            }
            // Counted only after the answer is stored, so a step that waits on the count finds
            // that answer already in Answers.
            ++self->answered;
            if (!goOn) {
                self->finished = true;
                return DISK_CANCELLED;
            }
            // Holding the worker here after each accepted report keeps the dialog still while a
            // step checks it; the dialog's loop keeps running meanwhile.
            self->gate.wait();
        }
        self->finished = true;
        return self->finalResult;
    }

    // Returns a copy taken under the lock.
    std::vector<bool> Answers()
    {
        std::lock_guard<std::mutex> lock(answersLock);
        return answers;
    }
    // Lets the worker go on after its current report.
    void Release() { gate.post(); }
};

class ProgressDialogTest : public ::testing::Test {
protected:
    ScriptedWorker worker;
    PeekProgressDialog dialog{ScriptedWorker::Run, &worker};

    void TearDown() override
    {
        ClearScript();
        // A test that failed may leave the worker at its gate: let it end before the dialog
        // goes, with the event loop delivering its last messages.
        if (worker.started) {
            RunEventsUntil([this] {
                // Release is posted again on every pass until finished is set, since the worker
                // may stop at several more gates.
                if (!worker.finished) worker.Release();
                return worker.finished.load() && !dialog.shown();
            }, 20);
        }
    }

    // Step condition: exactly count reports have been answered.
    std::function<bool()> Answered(int count)
    {
        return [this, count] { return worker.answered == count; };
    }
    // Step condition: the given window is the application's modal window, which tells a step whose
    // loop is running.
    std::function<bool()> ModalIs(FXWindow* window)
    {
        return [window] { return TestApp()->getModalWindow() == window; };
    }
    // The dialog's own modal loop runs again (no confirmation open).
    std::function<bool()> DialogModal() { return ModalIs(&dialog); }
    std::function<bool()> ConfirmationModal() { return ModalIs(dialog.Confirmation()); }

    // Runs the dialog; true when it ended only after the worker had finished.
    bool Execute()
    {
        dialog.execute(PLACEMENT_SCREEN);
        return worker.finished;
    }
};

// After the first report the worker is simply released. After the second, the counter, bar and
// both lines are checked, and the worker's 42 becomes the dialog's result.
TEST_F(ProgressDialogTest, CounterAndBarShowFiveOfTen)
{
    worker.reports = {{0, 10}, {5, 10}};
    worker.finalResult = 42;
    dialog.line1 = "Copying the memory file";
    dialog.line2 = "/vms/child/child.vmem";
    AddScriptStep(Answered(1), [&] { worker.Release(); });
    AddScriptStep(Answered(2), [&] {
        EXPECT_STREQ("5 / 10", dialog.Counter().text());
        EXPECT_EQ(10u, dialog.BarTotal());
        EXPECT_EQ(5u, dialog.BarProgress());
        EXPECT_STREQ("Copying the memory file", dialog.Line1().text());
        EXPECT_STREQ("/vms/child/child.vmem", dialog.Line2().text());
        SaveScreenshot("progress_dialog_5_of_10");
        worker.Release();
    });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(42, dialog.result);
    EXPECT_EQ((std::vector<bool>{true, true}), worker.Answers());
    EXPECT_FALSE(dialog.shown());
}

// For 3·2^32 of 4·2^32, the counter shows both numbers in full while the bar gets them halved
// three times, 3·2^29 of 2^31.
TEST_F(ProgressDialogTest, TotalsAboveFourGiBShowInFullAndScaleTheBar)
{
    worker.reports = {{3ull << 32, 4ull << 32}};
    AddScriptStep(Answered(1), [&] {
        EXPECT_STREQ("12884901888 / 17179869184", dialog.Counter().text());
        EXPECT_EQ(1u << 31, dialog.BarTotal());
        EXPECT_EQ(3u << 29, dialog.BarProgress());
        SaveScreenshot("progress_dialog_three_quarters_of_16_gib");
        worker.Release();
    });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(DISK_OK, dialog.result);
}

// Cancel opens a yes/no confirmation. Answering it with ID_CANCEL returns to the dialog with
// Cancel still enabled. Every report, including the one made while the question was open, is
// answered go on, so the worker's 7 is the result.
TEST_F(ProgressDialogTest, CancelAnsweredNoLetsTheWorkerFinish)
{
    worker.reports = {{0, 10}, {5, 10}, {10, 10}};
    worker.finalResult = 7;
    AddScriptStep(Answered(1), [&] {
        // As the Cancel button sends it; the confirmation's loop runs inside this step.
        dialog.handle(dialog.CancelButton(), FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(ConfirmationModal(), [&] {
        SaveScreenshot("progress_dialog_cancel_confirmation");
        EXPECT_TRUE(dialog.ConfirmOpen());
        worker.Release();
    });
    // A report while the question is open is shown and answered "go on".
    AddScriptStep(Answered(2), [&] {
        EXPECT_EQ(dialog.Confirmation(), TestApp()->getModalWindow());
        EXPECT_STREQ("5 / 10", dialog.Counter().text());
        dialog.Confirmation()->handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(DialogModal(), [&] {
        EXPECT_TRUE(dialog.CancelEnabled());
        worker.Release();
    });
    AddScriptStep(Answered(3), [&] { worker.Release(); });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(7, dialog.result);
    EXPECT_EQ((std::vector<bool>{true, true, true}), worker.Answers());
}

TEST_F(ProgressDialogTest, CancelAnsweredYesStopsAtTheNextReport)
{
    // Accepting the confirmation disables Cancel and makes the next report answer stop, so the
    // worker returns DISK_CANCELLED after two reports and never sends the third.
    worker.reports = {{0, 10}, {5, 10}, {10, 10}};
    AddScriptStep(Answered(1), [&] {
        dialog.handle(dialog.CancelButton(), FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(ConfirmationModal(), [&] {
        dialog.Confirmation()->handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    AddScriptStep(DialogModal(), [&] {
        EXPECT_FALSE(dialog.CancelEnabled());
        SaveScreenshot("progress_dialog_cancelling");
        worker.Release();
    });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(DISK_CANCELLED, dialog.result);
    EXPECT_EQ((std::vector<bool>{true, false}), worker.Answers());
}

// Every way of asking to cancel while the worker runs.
struct CancelRoute {
    const char* name;
    std::function<void(PeekProgressDialog&)> send;
};

// A close request and an Escape key go through X. SEL_CLOSE and a key event are sent straight to
// the handler. ID_CANCEL also arrives from a zero-delay timeout and from a chore.
std::vector<CancelRoute> CancelRoutes()
{
    return {
        {"close button", [](PeekProgressDialog& d) { SendCloseRequest(&d); }},
        {"Escape key", [](PeekProgressDialog& d) { SendKey(&d, XK_Escape); }},
        {"SEL_CLOSE", [](PeekProgressDialog& d) { d.handle(&d, FXSEL(SEL_CLOSE, 0), NULL); }},
        {"Escape event",
         [](PeekProgressDialog& d) {
             FXEvent event;
             event.type = SEL_KEYPRESS;
             event.code = KEY_Escape;
             event.state = 0;
             d.handle(&d, FXSEL(SEL_KEYPRESS, 0), &event);
         }},
        {"timeout", [](PeekProgressDialog& d) {
             TestApp()->addTimeout(&d, FXDialogBox::ID_CANCEL, 0);
         }},
        {"chore", [](PeekProgressDialog& d) {
             TestApp()->addChore(&d, FXDialogBox::ID_CANCEL);
         }},
    };
}

TEST_F(ProgressDialogTest, EveryCancelRouteAsksAndNoneEndsTheLoop)
{
    worker.reports = {{0, 10}, {5, 10}};
    worker.finalResult = 3;
    std::vector<CancelRoute> routes = CancelRoutes();
    std::vector<std::string> asked;
    for (const CancelRoute& route : routes) {
        // Each route is sent only once the dialog's own loop is modal again after the previous
        // confirmation, so every route falls between the same two reports.
        AddScriptStep([this] { return worker.answered == 1 && DialogModal()(); },
                      [&, route] { route.send(dialog); });
        AddScriptStep(ConfirmationModal(), [&, route] {
            asked.push_back(route.name);
            // The confirmation opens while the dialog stays shown and the worker is unfinished, so
            // no route ends the loop on its own.
            EXPECT_TRUE(dialog.shown()) << route.name;
            EXPECT_FALSE(worker.finished) << route.name;
            dialog.Confirmation()->handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL),
                                          NULL);
        });
    }
    AddScriptStep(DialogModal(), [&] { worker.Release(); });
    AddScriptStep(Answered(2), [&] { worker.Release(); });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(3, dialog.result);
    EXPECT_EQ(routes.size(), asked.size());
    EXPECT_EQ((std::vector<bool>{true, true}), worker.Answers());
}

TEST_F(ProgressDialogTest, CancelRoutesDoNothingWhileACancelIsUnderWay)
{
    worker.reports = {{0, 10}, {5, 10}};
    std::vector<CancelRoute> routes = CancelRoutes();
    AddScriptStep(Answered(1), [&] {
        dialog.handle(dialog.CancelButton(), FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(ConfirmationModal(), [&] {
        dialog.Confirmation()->handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    AddScriptStep(DialogModal(), [&] {
        // After a confirmed cancel, every route is sent once more; none may reopen the
        // confirmation or end the dialog.
        for (const CancelRoute& route : routes)
            route.send(dialog);
    });
    // Long enough for the X events, the timeout and the chore to arrive.
    auto settled = std::make_shared<FXlong>(0);
    // A step with only an action runs next in order; it records FXThread::time in nanoseconds.
    AddScriptStep([&, settled] {
        *settled = FXThread::time();
    });
    // Waits 0.3 s before checking that the dialog is still modal and no confirmation is showing.
    AddScriptStep([settled] { return FXThread::time() - *settled > 300000000; }, [&] {
        EXPECT_EQ(&dialog, TestApp()->getModalWindow());
        EXPECT_FALSE(dialog.Confirmation()->shown());
        EXPECT_FALSE(worker.finished);
        worker.Release();
    });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(DISK_CANCELLED, dialog.result);
    EXPECT_EQ((std::vector<bool>{true, false}), worker.Answers());
}

TEST_F(ProgressDialogTest, SecondCancelWhileTheConfirmationIsOpenDoesNothing)
{
    // One report only: once the confirmation is dismissed with no, the next release lets the
    // worker return its 9.
    worker.reports = {{0, 10}};
    worker.finalResult = 9;
    AddScriptStep(Answered(1), [&] {
        dialog.handle(dialog.CancelButton(), FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(ConfirmationModal(), [&] {
        // Sent straight to the dialog: nothing else gets past the confirmation's modality.
        dialog.handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
        EXPECT_EQ(dialog.Confirmation(), TestApp()->getModalWindow());
        dialog.Confirmation()->handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(DialogModal(), [&] { worker.Release(); });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(9, dialog.result);
}

TEST_F(ProgressDialogTest, WorkerFinishingClosesTheOpenConfirmation)
{
    // The worker is released while the confirmation is open. Its finishing closes the confirmation
    // along with the dialog and leaves no modal window.
    worker.reports = {{0, 10}};
    worker.finalResult = -203;
    AddScriptStep(Answered(1), [&] {
        dialog.handle(dialog.CancelButton(), FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    AddScriptStep(ConfirmationModal(), [&] { worker.Release(); });
    EXPECT_TRUE(Execute());
    EXPECT_EQ(-203, dialog.result);
    EXPECT_FALSE(dialog.Confirmation()->shown());
    EXPECT_FALSE(dialog.ConfirmOpen());
    EXPECT_FALSE(dialog.shown());
    EXPECT_EQ(nullptr, TestApp()->getModalWindow());
}

TEST_F(ProgressDialogTest, WorkerThatNeverReportsStillEndsTheDialog)
{
    worker.finalResult = DISK_ERR_FORMAT;
    dialog.line1 = "Only the first line";
    EXPECT_TRUE(Execute());
    EXPECT_EQ(DISK_ERR_FORMAT, dialog.result);
    EXPECT_STREQ("Only the first line", dialog.Line1().text());
    EXPECT_STREQ("", dialog.Line2().text());
    EXPECT_STREQ("", dialog.Counter().text());
}

TEST_F(ProgressDialogTest, ThreadThatCannotStartIsAnErrorAtOnce)
{
    // A default stack far larger than the address space: no thread can be made.
    pthread_attr_t saved;
    // The default attributes are saved so they can be restored right after execute, before any
    // check that could stop the test.
    ASSERT_EQ(0, pthread_getattr_default_np(&saved));
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(0, pthread_attr_setstacksize(&huge, (size_t)1 << 50));
    ASSERT_EQ(0, pthread_setattr_default_np(&huge));
    // With no thread, execute must return at once with a negative result; the time taken must stay
    // under two seconds of nanosecond time.
    FXlong start = FXThread::time();
    dialog.execute(PLACEMENT_SCREEN);
    FXlong took = FXThread::time() - start;
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_LT(dialog.result, 0);
    EXPECT_FALSE(worker.started);
    EXPECT_FALSE(dialog.shown());
    EXPECT_LT(took, 2000000000);
}

// Counts the process's threads as the entries of /proc/self/task other than "." and "..", or
// returns -1 if the folder cannot be opened.
int ThreadCount()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// Reads the first field of /proc/self/statm, the total program size in pages, and converts it to
// KiB; returns -1 if the file cannot be opened.
long ProcessSizeKiB()
{
    long pages = -1;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = -1;
    std::fclose(statm);
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sends 0, 1 and 2 of 2, stopping at the first report answered stop.
int QuickWorker(void*, PROGRESS_CALLBACK progress, void* context)
{
    return progress(0, 2, context) && progress(1, 2, context) && progress(2, 2, context)
               ? DISK_OK
               : DISK_CANCELLED;
}

void RunQuickDialog()
{
    CProgressDialog dialog(TestApp()->getRootWindow(), QuickWorker, NULL);
    dialog.execute(PLACEMENT_SCREEN);
    EXPECT_EQ(DISK_OK, dialog.result);
}

TEST(ProgressDialogRuns, TwoHundredRunsLeaveThreadsAndSizeFlat)
{
    // Ten runs before the baseline, so one-time costs of the first runs fall outside the
    // comparison.
    for (int i = 0; i < 10; ++i)
        RunQuickDialog();
    int threadsBefore = ThreadCount();
    long sizeBefore = ProcessSizeKiB();
    for (int i = 0; i < 200; ++i)
        RunQuickDialog();
    int threadsAfter = ThreadCount();
    long sizeAfter = ProcessSizeKiB();
    EXPECT_EQ(threadsBefore, threadsAfter);
    // A thread stack left behind per run would add 8 MiB each, 1.6 GiB in all.
    EXPECT_LT(sizeAfter - sizeBefore, 64 * 1024) << sizeBefore << " KiB -> " << sizeAfter;
}

}  // namespace
