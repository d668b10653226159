#pragma once
// Halvern::SampleDisplayAdapter: shows an inner sample source at a display's width.
//
// Display position x reads the inner source at sample position (x + offset) x step, where
// step is the number of inner samples per display position; a display point that spans
// several inner samples shows their peak (SampleProvider::getPeakSample over step samples).
// The adapter owns the inner source and passes its peak mode on to it.
//
// Threading: main thread only, like every display source.

#include <cstdint>
#include <memory>

#include "framework/core/SampleProvider.h"

namespace Halvern {

class SampleDisplayAdapter : public SampleProvider {
public:
    // `width` display points over `inner`; a width of 0, or a step that is not a positive
    // finite number, gives a step of 1 (one inner sample per point).
    SampleDisplayAdapter(std::unique_ptr<SampleProvider> inner, uint64_t width, float step,
                         float offset = 0.0f);

    // The width given, or the inner length when the width is 0.
    uint64_t getLength() override;
    float getSample(uint64_t index) override;
    float getInterpolatedSample(float position) override;
    float getPeakSample(uint64_t index, float width) override;
    void setPeakMode(int32_t mode) override;

    float getStep() const { return step; }
    float getOffset() const { return offset; }
    SampleProvider& getInner() { return *inner; }

private:
    float innerPosition(float position) const { return (position + offset) * step; }

    std::unique_ptr<SampleProvider> inner;
    uint64_t width;
    float step;
    float offset;
};

} // namespace Halvern
