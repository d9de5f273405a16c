// A stand-in for the main window in window tests: a top-level window that holds one tree
// page beside a preview image, above a status line, and records what the page asks of it
// (programs started, status texts, preview images). Its six tree icons are drawn here:
// node shapes, and overlays that mark the icon's lower right corner.
#ifndef TESTS_XSUPPORT_RECORDING_MAIN_FRAME_H
#define TESTS_XSUPPORT_RECORDING_MAIN_FRAME_H

#include <fx.h>

#include <memory>
#include <string>
#include <vector>

#include "vmtree/page/vek_main_frame.h"

class RecordingMainFrame : public IVEKMainFrame {
public:
    // Builds the window (not created yet): the page goes into PageParent().
    explicit RecordingMainFrame(FXApp* app, FXint width = 720, FXint height = 420);
    ~RecordingMainFrame();
    RecordingMainFrame(const RecordingMainFrame&) = delete;
    RecordingMainFrame& operator=(const RecordingMainFrame&) = delete;

    FXComposite* PageParent() const { return pageParent_; }
    FXMainWindow* Window() const { return window_; }
    // Creates and shows the window at the screen's top left corner.
    void Show();
    // SaveScreenshot cut to the window; the path, "" on failure.
    std::string SaveWindowScreenshot(const std::string& name);

    struct ExecuteCall {
        std::wstring program;
        std::wstring argument;
    };

    // The main window's services, each recorded.
    int Execute(const std::wstring& program, const std::wstring& argument) override;
    // As the main window does: the program on the node's folder, "/" and .vmx file name.
    int ExecuteVMwarePlayer(CVEKNode* node) override;
    int ExecuteSecond(CVEKNode* node) override;
    void SetStatusText(const std::wstring& text) override;
    VMWARE_OPTION* GetVMwareOption() override { return &vmware; }
    HARD_DISK_EXECUTE_OPTION* GetHardDiskExecuteOption() override { return &tools; }
    bool IsPreviewShown() override { return previewShown; }
    // Takes the image over and shows it (the one before is dropped).
    void SetPreviewImage(FXImage* image) override;
    FXIcon* GetIcon(int index) override;
    FXIcon* const* GetIcons() override { return icons_; }

    VMWARE_OPTION vmware;
    HARD_DISK_EXECUTE_OPTION tools;
    bool previewShown = true;

    std::vector<ExecuteCall> executes;
    std::vector<CVEKNode*> playerNodes;
    std::vector<CVEKNode*> secondNodes;
    std::vector<std::wstring> statusTexts;
    int previewCalls = 0;
    // The image handed over last (null when none or null was).
    FXImage* PreviewImage() const { return previewImage_.get(); }

private:
    FXMainWindow* window_;
    FXComposite* pageParent_;
    FXImageView* preview_;
    FXLabel* status_;
    std::unique_ptr<FXImage> previewImage_;
    FXIcon* icons_[6];
};

#endif
