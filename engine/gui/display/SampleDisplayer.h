#pragma once
// Halvern::SampleDisplayer: a curve display fed by a sample source (not owned; the owner sets
// it and clears it before the source goes). One curve per source channel, each in its own
// horizontal band (channel 0 on top, each band 1/n of the value range); with
// `drawsPositiveAndNegativePeaks`, a source whose native peak mode (`getPolarity`) is 0 or 2
// draws its positive peaks and one whose mode is 1 or 2 its negative peaks, so absolute data
// shows its upper and lower envelope as two curves. A source with fewer than one channel
// leaves only the box; without a source the curve is drawn once.
//
// Every pass over the samples is bracketed by the source's beginRead and endRead. The channel
// chosen last stays selected in the source between frames.
//
// Threading: main (editor) thread only.

#include <cstdint>

#include "engine/gui/display/CurveDisplayer.h"
#include "framework/core/SampleProvider.h"

namespace Halvern {

// A view with a scroll position; storing one tells the view (which redraws).
class IScrollable {
public:
    virtual ~IScrollable() = default;
    virtual void setScrollPosition(float position) {
        scrollPosition = position;
        onScrollChanged();
    }
    virtual void onScrollChanged() = 0;
    float getScrollPosition() const { return scrollPosition; }

protected:
    float scrollPosition = 0.0f;
};

template <const char* Name>
class SampleDisplayer : public CurveDisplayer<Name>, public IScrollable {
public:
    using CurveDisplayer<Name>::CurveDisplayer;

    void setProvider(SampleProvider* source) { provider = source; }
    SampleProvider* getProvider() const { return provider; }

    virtual bool drawsAllChannels() { return true; }
    virtual bool drawsPositiveAndNegativePeaks() { return false; }

    float transformValue(float v) override {
        if (!drawsAllChannels() || !provider)
            return v;
        const int32_t n = provider->getNumChannels();
        if (n < 2)
            return v;
        const float minY = this->getMinY(), maxY = this->getMaxY();
        const float c = static_cast<float>(provider->getChannel());
        const float g = (v - minY) / (maxY - minY);
        return minY + (maxY - minY) * (g + static_cast<float>(n - 1) - c) / static_cast<float>(n);
    }
    void beginCurve() override {
        if (provider)
            provider->beginRead();
    }
    void endCurve() override {
        if (provider)
            provider->endRead();
    }
    // The source's sample at column (N - 1) x x; 0 without a source.
    virtual float getSample(float x) {
        if (!provider)
            return 0.0f;
        const int32_t n = this->getNumPoints();
        const float column = static_cast<float>(n - 1) * x;
        return provider->getSample(column > 0.0f ? static_cast<uint64_t>(column) : 0);
    }
    float getValue(float x) override { return getSample(x); }
    // The control value of the box stays reachable beside the curve's values.
    using zorv::gui::CControl::getValue;

    void invalidateBuffer() { this->dropCachedImage(); }
    void onScrollChanged() override { invalidateBuffer(); }

    void drawCurve(CurvePainter& painter, const ICurveDisplayer::ICurveDisplayerProperties& p) override {
        if (!provider || !drawsPositiveAndNegativePeaks()) {
            ICurveDisplayer::drawCurve(painter, p);
            return;
        }
        const int32_t mode = provider->getPolarity();
        if (mode != 0 && mode != 1 && mode != 2) {
            ICurveDisplayer::drawCurve(painter, p);
            return;
        }
        if (mode == 0 || mode == 2) {
            provider->setPeakMode(SampleProvider::PositivePeak);
            ICurveDisplayer::drawCurve(painter, p);
        }
        if (mode == 1 || mode == 2) {
            provider->setPeakMode(SampleProvider::NegativePeak);
            ICurveDisplayer::drawCurve(painter, p);
        }
    }

    // The curves of every channel (or the one curve) with the look of the current variant.
    void drawCurves(CurvePainter& painter) {
        const ICurveDisplayer::ICurveDisplayerProperties& p = *this->getCurveProperties(this->getVariantName());
        if (drawsAllChannels() && provider) {
            if (provider->getNumChannels() < 1)
                return;
            for (int32_t ch = 0; ch < provider->getNumChannels(); ++ch) {
                provider->setChannel(ch);
                drawCurve(painter, p);
            }
            return;
        }
        drawCurve(painter, p);
    }

    void drawContent(zorv::gui::CDrawContext* context) override {
        TextVectorBox<Name>::draw(context);
        ContextCurvePainter painter(*context);
        drawCurves(painter);
    }

protected:
    SampleProvider* provider = nullptr;
};

} // namespace Halvern
