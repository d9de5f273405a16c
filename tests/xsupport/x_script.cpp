/*
 * Runs a queue of test steps from a 10 ms timeout on one static runner object. Each tick runs at
 * most one step: the front one, and only once its ready test passes. A step that is not ready
 * holds back every step behind it. Adding a step arms the timer. ClearScript empties the queue and
 * takes the pending timeout away.
 */
#include "tests/xsupport/x_script.h"

#include "tests/xsupport/x_app.h"

#include <deque>

namespace {

class ScriptRunner : public FXObject {
    FXDECLARE(ScriptRunner)
public:
    enum { ID_TICK = 1 };
    struct Step {
        std::function<bool()> ready;
        std::function<void()> action;
    };
    std::deque<Step> steps;

    void Arm()
    {
        // The hasTimeout check keeps repeated calls from queuing a second tick; once the queue is
        // empty, the timer is not renewed and lapses.
        if (!steps.empty() && !TestApp()->hasTimeout(this, ID_TICK))
            TestApp()->addTimeout(this, ID_TICK, 10);
    }

    long onTick(FXObject*, FXSelector, void*)
    {
        if (!steps.empty() && steps.front().ready()) {
            // Copied out because pop_front destroys the front element, whose action is still to
            // run.
            Step step = steps.front();
            steps.pop_front();
            // Re-armed before the action runs, so a nested modal loop keeps the script going.
            Arm();
            step.action();
        }
        // Needed again after the action, which may have added steps; hasTimeout keeps this from
        // adding a duplicate tick.
        Arm();
        return 1;
    }
};

FXDEFMAP(ScriptRunner) ScriptRunnerMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, ScriptRunner::ID_TICK, ScriptRunner::onTick),
};
FXIMPLEMENT(ScriptRunner, FXObject, ScriptRunnerMap, ARRAYNUMBER(ScriptRunnerMap))

ScriptRunner& Runner()
{
    // A function-local static: one runner per process, made on first use.
    static ScriptRunner runner;
    return runner;
}

}  // namespace

void AddScriptStep(const std::function<bool()>& ready, const std::function<void()>& action)
{
    Runner().steps.push_back({ready, action});
    Runner().Arm();
}

void AddScriptStep(const std::function<void()>& action)
{
    AddScriptStep([] { return true; }, action);
}

bool ScriptDone() { return Runner().steps.empty(); }

void ClearScript()
{
    Runner().steps.clear();
    TestApp()->removeTimeout(&Runner(), ScriptRunner::ID_TICK);
}
