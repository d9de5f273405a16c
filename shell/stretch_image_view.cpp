/*
 * Paints the canvas by scaling the whole image onto it, or by filling it with the background
 * colour when there is no image or either side of either size is empty.
 */
#include "shell/stretch_image_view.h"

bool CanStretchImage(FXint imageWidth, FXint imageHeight, FXint canvasWidth,
                     FXint canvasHeight)
{
    return imageWidth > 0 && imageHeight > 0 && canvasWidth > 0 && canvasHeight > 0;
}

FXDEFMAP(CStretchImageView) CStretchImageViewMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, CStretchImageView::onPaint),
};

FXIMPLEMENT(CStretchImageView, FXCanvas, CStretchImageViewMap, ARRAYNUMBER(CStretchImageViewMap))

CStretchImageView::CStretchImageView(FXComposite* parent, FXObject* target, FXSelector message,
                                     FXuint options, FXint x, FXint y, FXint width,
                                     FXint height)
    : FXCanvas(parent, target, message, options, x, y, width, height)
{
}

void CStretchImageView::SetImage(FXImage* newImage)
{
    image = newImage;
    // update() queues a repaint of the whole canvas, so the new image shows on the next paint.
    update();
}

long CStretchImageView::onPaint(FXObject*, FXSelector, void* data)
{
    // A window with no area has nothing to paint; the event is still reported as handled.
    if (getWidth() <= 0 || getHeight() <= 0) return 1;
    FXDCWindow dc(this, static_cast<FXEvent*>(data));
    if (image && CanStretchImage(image->getWidth(), image->getHeight(), getWidth(), getHeight())) {
        dc.drawArea(image, 0, 0, image->getWidth(), image->getHeight(), 0, 0, getWidth(),
                    getHeight());
    } else {
        dc.setForeground(getBackColor());
        dc.fillRectangle(0, 0, getWidth(), getHeight());
    }
    return 1;
}
