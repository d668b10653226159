#pragma once
// Buffered drawing of a box (`Base`: a text box, the text box item): the content is rendered
// once into an image of the view's size and every later paint copies that image, until the
// derived class asks for a new rendering (`dropCachedImage`: the image is released and the view
// marked dirty).
//
// Persistence ("afterglow"): with a persistence amount above 0 the view keeps the previous
// rendering while attached; each new rendering first draws it at an opacity equal to the
// amount, then the new content over it, so earlier frames fade out over the rebuilds.
//
// - Unbuffered (the default): the base draws as it does.
// - A rendering: a context of the view's width and height at scale 1 (on the view's frame,
//   when it has one), translated so that the view's top-left corner is its origin; when no
//   context can be made nothing is drawn and the next paint tries again.
// - Attached: the persistence image starts empty (transparent) when the amount is not 0;
//   removed: it is released. Destruction releases both images.
//
// Threading: main (editor) thread only.

#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CGraphicsTransform.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "framework/gui/toolkit/CView.h"

namespace Halvern {

template <typename Base>
class BufferedDrawing : public Base {
public:
    using Base::Base;

    // The content of a rendering, in the view's coordinates (default: the base's drawing).
    virtual void drawContent(zorv::gui::CDrawContext* context) { Base::draw(context); }
    // The previous rendering over the view's rectangle at the persistence amount.
    virtual void drawPersistence(zorv::gui::CDrawContext* context) {
        if (persistenceImage)
            context->drawBitmap(persistenceImage.get(), this->getViewSize(), zorv::gui::CPoint(0, 0), persistenceAmount);
    }

    void draw(zorv::gui::CDrawContext* context) override {
        if (!buffered) {
            Base::draw(context);
            return;
        }
        if (!cachedImage)
            render();
        if (cachedImage)
            context->drawBitmap(cachedImage.get(), this->getViewSize(), zorv::gui::CPoint(0, 0), 1.0f);
        this->setDirty(false);
    }

    bool attached(zorv::gui::CView* parent) override {
        resetPersistenceImage();
        return Base::attached(parent);
    }
    bool removed(zorv::gui::CView* parent) override {
        persistenceImage = nullptr;
        return Base::removed(parent);
    }

    void setBuffered(bool state) { buffered = state; }
    bool isBuffered() const { return buffered; }
    void setPersistenceAmount(float amount) { persistenceAmount = amount; }
    // Drops the previous rendering; with a persistence amount, starts an empty one of the view's
    // size (what an attachment does).
    void resetPersistenceImage() {
        persistenceImage = nullptr;
        if (persistenceAmount != 0.0f)
            persistenceImage = emptyImage();
    }
    float getPersistenceAmount() const { return persistenceAmount; }
    // Asks for a new rendering at the next paint.
    void dropCachedImage() {
        cachedImage = nullptr;
        this->setDirty(true);
    }
    zorv::gui::CBitmap* getCachedImage() const { return cachedImage.get(); }

protected:
    bool buffered = false;
    zorv::gui::SharedPointer<zorv::gui::CBitmap> cachedImage;
    zorv::gui::SharedPointer<zorv::gui::CBitmap> persistenceImage;
    float persistenceAmount = 0.0f;

private:
    zorv::gui::SharedPointer<zorv::gui::CBitmap> emptyImage() const {
        const zorv::gui::CRect& r = this->getViewSize();
        if (r.getWidth() < 1.0 || r.getHeight() < 1.0)
            return nullptr;
        return zorv::gui::makeOwned<zorv::gui::CBitmap>(static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
    }

    void render() {
        const zorv::gui::CRect r = this->getViewSize();
        auto offscreen = zorv::gui::COffscreenContext::create(this->getFrame(), r.getWidth(), r.getHeight(), 1.0);
        if (!offscreen)
            return;
        offscreen->beginDraw();
        {
            zorv::gui::CDrawContext::Transform origin(*offscreen,
                                                      zorv::gui::CGraphicsTransform::translation(-r.left, -r.top));
            drawPersistence(offscreen.get());
            drawContent(offscreen.get());
        }
        offscreen->endDraw();
        cachedImage = zorv::gui::SharedPointer<zorv::gui::CBitmap>(offscreen->getBitmap());
        // The new rendering is the previous frame of the next one (it is never drawn on again:
        // every rendering has a context of its own).
        if (persistenceImage)
            persistenceImage = cachedImage;
    }
};

} // namespace Halvern
