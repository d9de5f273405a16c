#include "tests/xsupport/x_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FXApp* g_app = nullptr;

// Receives the timeouts of pending answers; each answer retries until a modal loop runs.
class ModalAnswerer : public FXObject {
    FXDECLARE(ModalAnswerer)
public:
    enum { ID_TICK = 1 };
    std::list<std::function<bool()>> pending;  // true when done
    long onTick(FXObject*, FXSelector, void*);
};

FXDEFMAP(ModalAnswerer) ModalAnswererMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, ModalAnswerer::ID_TICK, ModalAnswerer::onTick),
};
FXIMPLEMENT(ModalAnswerer, FXObject, ModalAnswererMap, ARRAYNUMBER(ModalAnswererMap))

ModalAnswerer* g_answerer = nullptr;

long ModalAnswerer::onTick(FXObject*, FXSelector, void*) {
    if (!pending.empty() && pending.front()()) pending.pop_front();
    if (!pending.empty()) g_app->addTimeout(this, ID_TICK, 50);
    return 1;
}

void Enqueue(std::function<void(FXWindow*)> action, FXuint delayMs) {
    auto start = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::now());
    g_answerer->pending.push_back([action, delayMs, start]() {
        auto waited = std::chrono::steady_clock::now() - *start;
        if (waited < std::chrono::milliseconds(delayMs)) return false;
        FXWindow* modal = g_app->getModalWindow();
        if (!modal) return false;
        action(modal);
        return true;
    });
    if (!g_app->hasTimeout(g_answerer, ModalAnswerer::ID_TICK))
        g_app->addTimeout(g_answerer, ModalAnswerer::ID_TICK, 50);
}

void OnWatchdog(int) {
    const char msg[] = "watchdog: test ran too long, aborting\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    std::abort();
}

// Re-arms the watchdog for every test and drops answers a failed test left behind.
class XTestListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ArmWatchdog(120); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        CancelAnswers();
        alarm(0);
    }
};

}  // namespace

FXApp* TestApp() { return g_app; }

void AnswerModal(FXSelector id, FXuint delayMs) {
    Enqueue([id](FXWindow* modal) { modal->handle(g_answerer, FXSEL(SEL_COMMAND, id), nullptr); },
            delayMs);
}

void AnswerModalWith(std::function<void(FXWindow*)> action, FXuint delayMs) {
    Enqueue(std::move(action), delayMs);
}

void CancelAnswers() {
    g_answerer->pending.clear();
    g_app->removeTimeout(g_answerer, ModalAnswerer::ID_TICK);
}

bool RunEventsUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (g_app->peekEvent()) g_app->runOneEvent(false);
        else usleep(2000);
        g_app->runWhileEvents();
    }
    return true;
}

void FlushEvents() {
    g_app->flush(true);
    g_app->runWhileEvents();
    g_app->repaint();
    g_app->flush(true);
}

std::string SaveScreenshot(const std::string& name) {
    FlushEvents();
    const char* env = std::getenv("VEK_SCREENSHOT_DIR");
    std::string dir = env && *env ? env : std::string(VEK_SOURCE_DIR) + "/build/screenshots";
    std::string make = "mkdir -p '" + dir + "'";
    if (std::system(make.c_str()) != 0) return "";
    std::string path = dir + "/" + name + ".png";
    std::string command = "import -window root '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : "";
}

void ArmWatchdog(unsigned seconds) {
    std::signal(SIGALRM, OnWatchdog);
    alarm(seconds);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    FXApp app("VEK", "rixo");
    g_app = &app;
    app.init(argc, argv, false);
    if (!app.openDisplay()) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    ModalAnswerer answerer;
    g_answerer = &answerer;
    app.create();
    ::testing::UnitTest::GetInstance()->listeners().Append(new XTestListener);
    int result = RUN_ALL_TESTS();
    g_answerer = nullptr;
    return result;
}
