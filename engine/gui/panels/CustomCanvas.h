#pragma once
// The panel's canvas (script class "Canvas"): a text box on which the script draws freely.
//
// Rendering: the canvas is a buffered box (BufferedDrawing.h, always buffered). A rendering
// calls the script's "draw" (no arguments; a missing method or an error is ignored, and what
// was drawn before the error stays); only during that call does the canvas have a drawing
// context, so every drawing, path-making, transform and gradient method called at another time
// (a timer, a click) does nothing. Coordinates are the view's own: (0, 0) is its top-left
// corner. Transforms the script pushed and did not pop are ended when "draw" returns, so a
// rendering always starts untransformed. The cached rendering is painted until "refresh" or a
// value change asks for a new one. The current path outlives a rendering.
//
// Persistence: "persistenceAmount" (style of the class, float, default 0; or the script's
// "setPersistenceAmount") draws the previous rendering at that opacity under the new one, so
// earlier renderings fade by that factor per rendering. A non-finite amount is ignored.
//
// Drawing rules:
// - Colours are four int32 components of which the low 8 bits count (300 reads 44).
// - Rectangles are (x, y, w, h): left x, top y, right x + w, bottom y + h.
// - Non-finite coordinates, sizes, radii, angles or opacities draw (or add) nothing, and while
//   the transform in force holds a non-finite number nothing is drawn at all (the transform
//   is still pushed, so "popTransform" stays paired with it).
// - "blur" blurs what has been drawn so far in the rendering; its radius is limited to
//   0 .. the larger side of the view (a larger box averages nothing more).
// - Null fonts, bitmaps and gradients draw nothing; "startTextPath" with a null font leaves no
//   path.
//
// Gradients: "createGradient" (only during "draw", else null) makes a gradient object owned by
// the canvas; it lives until its "forget" or until the canvas goes. Either way its script object
// is cut off first, so a script that kept it gets "Invalid native object" instead of touching
// freed memory.
//
// Bitmaps and fonts: "getBitmap"/"getFont" answer the style sheet's bitmap or font named by the
// class's style key (null when the class has no such key), pushed as the sheet's own objects:
// asking twice gives the same script object. The sheet outlives every script context, so these
// are never cut off.
//
// Native handlers: an interface for native drawing helpers; nothing in the system makes one.
//
// Threading: main (editor) thread only; "draw" runs inside the view's drawing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/panels/BufferedDrawing.h"
#include "engine/gui/panels/CustomEditableVectorBox.h"
#include "framework/gui/toolkit/CGraphicsPath.h"

namespace Halvern {

class CustomCanvas : public BufferedDrawing<CustomEditableVectorBox> {
public:
    class CustomGradient {
    public:
        CustomGradient(CustomCanvas* canvas, zorv::gui::SharedPointer<zorv::gui::CGradient> gradient);

        // Script members.
        void addColorStop(float start, int32_t r, int32_t g, int32_t b, int32_t a);
        // Cuts the script object off, releases the gradient and deletes this object.
        void forget();

        zorv::gui::CGradient* getGradient() const { return gradient.get(); }
        CustomCanvas* getCanvas() const { return canvas; }

    private:
        friend class CustomCanvas;
        zorv::gui::SharedPointer<zorv::gui::CGradient> gradient;
        CustomCanvas* canvas = nullptr;
    };

    class NativeHandler {
    public:
        virtual ~NativeHandler() = default;
        virtual void update() = 0;
        virtual void draw(CustomCanvas* canvas, zorv::gui::CDrawContext* context) = 0;

        // Script members: forward to the operations above; "forget" deletes the handler.
        void drawOn(CustomCanvas* canvas);
        void updateFromScript() { update(); }
        void forget() { delete this; }
    };

    CustomCanvas(const char* name, int32_t parameter);
    ~CustomCanvas() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;
    void refresh() override;
    // Stores the value unclamped and asks for a new rendering; the listener is not told.
    void setValue(float value) override;
    void drawContent(zorv::gui::CDrawContext* context) override;

    // ---- script members --------------------------------------------------------------------------
    // The views' own members of the same names stay visible (the script members overload them).
    using zorv::gui::CView::drawRect;
    using AbstractVectorBox::getBitmap;
    using CustomTextEditBox::getFont;

    void blur(int32_t radius);
    void setScale(float x, float y);
    void translate(float x, float y);
    void rotate(float angle, float cx, float cy);
    void popTransform();
    CustomGradient* createGradient(float start1, int32_t r1, int32_t g1, int32_t b1, int32_t a1, float start2,
                                   int32_t r2, int32_t g2, int32_t b2, int32_t a2);
    void startPath();
    void startTextPath(zorv::gui::CFontDesc* font, const std::string& text);
    void endPath() { currentPath = nullptr; }
    void drawLine(float x1, float y1, float x2, float y2);
    void drawRect(float x, float y, float w, float h);
    void drawEllipse(float x, float y, float w, float h);
    void setFillColor(int32_t r, int32_t g, int32_t b, int32_t a);
    void setFrameColor(int32_t r, int32_t g, int32_t b, int32_t a);
    void setTextColor(int32_t r, int32_t g, int32_t b, int32_t a);
    void setLineWidth(float width);
    void drawPath();
    void fillPath();
    void addEllipse(float x, float y, float w, float h);
    void addRect(float x, float y, float w, float h);
    void addRoundedRect(float x, float y, float w, float h, float radius);
    void addArc(float x, float y, float w, float h, float start, float end, bool clockwise);
    void addLine(float x, float y);
    void addBezierCurve(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void beginSubpath(float x, float y);
    void closeSubpath();
    void fillPathLinearGradient(CustomGradient* gradient, float x1, float y1, float x2, float y2);
    void fillPathRadialGradient(CustomGradient* gradient, float cx, float cy, float radius);
    void setAntialiasMode(bool on);
    void setPersistenceAmountFromScript(float amount);
    zorv::gui::CBitmap* getBitmap(const std::string& name) const;
    zorv::gui::CFontDesc* getFont(const std::string& name) const;
    void drawText(zorv::gui::CFontDesc* font, const std::string& text, float x, float y, float w, float h,
                  int32_t align, bool antialias);
    void drawBitmap(zorv::gui::CBitmap* bitmap, float x, float y, float w, float h, float ox, float oy, float alpha);
    void setFillEvenOdd(bool on) { fillEvenOdd = on; }

    // ---- state -------------------------------------------------------------------------------------
    // The rotation by `angle` degrees about (cx, cy) (clockwise on the screen, y down).
    static zorv::gui::CGraphicsTransform rotation(double angle, double cx, double cy);
    zorv::gui::CDrawContext* getCurrentContext() const { return currentContext; }
    zorv::gui::CGraphicsPath* getCurrentPath() const { return currentPath.get(); }
    const std::vector<zorv::gui::CGraphicsTransform>& getTransforms() const { return transforms; }
    size_t getNumGradients() const { return gradients.size(); }
    bool getFillEvenOdd() const { return fillEvenOdd; }
    zorv::gui::CBitmap* getPersistenceImage() const { return persistenceImage.get(); }

private:
    // The context when drawing is possible now (in "draw", under a finite transform), else none.
    zorv::gui::CDrawContext* drawable() const;
    // The current path when it may be added to (a context and a path), else none.
    zorv::gui::CGraphicsPath* pathToBuild() const;
    void pushTransform(const zorv::gui::CGraphicsTransform& transform);
    void fillWithGradient(CustomGradient* gradient, const zorv::gui::CPoint& from, const zorv::gui::CPoint& to,
                          bool radial);
    void remakePersistenceImage();
    // Takes the gradient out of the list (deleting it).
    void dropGradient(CustomGradient* gradient);

    zorv::gui::SharedPointer<zorv::gui::CGraphicsPath> currentPath;
    zorv::gui::CDrawContext* currentContext = nullptr;
    std::vector<std::unique_ptr<CustomGradient>> gradients;
    std::vector<zorv::gui::CGraphicsTransform> transforms;
    bool fillEvenOdd = false;
};

} // namespace Halvern
