// A canvas that draws an image scaled to its whole area, without keeping the aspect ratio.
#ifndef SHELL_STRETCH_IMAGE_VIEW_H
#define SHELL_STRETCH_IMAGE_VIEW_H

#include <fx.h>

// Whether a source of the first size can be scaled onto a canvas of the second: the
// toolkit's scaled copy divides by both, so an empty side on either makes it fault.
bool CanStretchImage(FXint imageWidth, FXint imageHeight, FXint canvasWidth,
                     FXint canvasHeight);

class CStretchImageView : public FXCanvas {
    FXDECLARE(CStretchImageView)
public:
    CStretchImageView(FXComposite* parent, FXObject* target, FXSelector message, FXuint options,
                      FXint x, FXint y, FXint width, FXint height);

    // The image to draw (not owned; null: none), then a repaint.
    void SetImage(FXImage* image);
    FXImage* GetImage() const { return image; }

    long onPaint(FXObject* sender, FXSelector selector, void* data);

private:
    CStretchImageView() {}
    CStretchImageView(const CStretchImageView&);
    CStretchImageView& operator=(const CStretchImageView&);

    FXImage* image = nullptr;
};

#endif
