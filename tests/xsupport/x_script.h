// A script of steps for window tests, run from a timer of its own: each step waits until its
// condition holds and then runs. A step may start a nested modal loop (a handler that asks a
// question first): the script goes on inside that loop, so a later step can answer it.
#ifndef TESTS_XSUPPORT_X_SCRIPT_H
#define TESTS_XSUPPORT_X_SCRIPT_H

#include <functional>

// Appends a step; the script starts running at once (from the event loop).
void AddScriptStep(const std::function<bool()>& ready, const std::function<void()>& action);
// Appends a step that runs as soon as the event loop does.
void AddScriptStep(const std::function<void()>& action);
// True when every step has run.
bool ScriptDone();
// Drops the steps not yet run (between tests).
void ClearScript();

#endif
