// Window tests: one FXApp per test process, modal loops answered from timeouts, a watchdog
// on every wait, and screenshots for a person to look at.
#ifndef TESTS_XSUPPORT_X_APP_H
#define TESTS_XSUPPORT_X_APP_H

#include <fx.h>

#include <functional>
#include <string>

// The process's application, initialised without connecting, then connected to the display.
// Created by the test main before any test runs.
FXApp* TestApp();

// After `delayMs`, sends SEL_COMMAND with `id` to the modal window that is running then
// (retrying every 50 ms until one is). Use it before a call that runs a modal loop.
void AnswerModal(FXSelector id, FXuint delayMs = 200);
// After `delayMs`, calls `action` with the modal window (retrying until one runs).
void AnswerModalWith(std::function<void(FXWindow*)> action, FXuint delayMs = 200);
// Drops answers not yet given (between tests).
void CancelAnswers();

// Runs the event loop until `done` returns true; false when `seconds` pass first.
bool RunEventsUntil(const std::function<bool()>& done, double seconds = 20.0);
// Handles the events now pending (and repaints), without waiting.
void FlushEvents();

// Saves a screenshot of the whole screen as <screenshot dir>/<name>.png, where the
// screenshot dir is $VEK_SCREENSHOT_DIR or build/screenshots; returns the path ("" on failure).
std::string SaveScreenshot(const std::string& name);

// Aborts the process when a test runs longer than `seconds`: a hang fails instead of
// stalling the suite. Reset by every test.
void ArmWatchdog(unsigned seconds);

#endif
