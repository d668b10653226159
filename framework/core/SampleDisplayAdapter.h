#pragma once
// Halvern::SampleDisplayAdapter: shows an inner sample source at a display's width.
//
// Two forms share the class:
// - The owning form (what modules hand out as a waveform's display source): created with the
//   inner source, a width and a step; display position x reads the inner source's sample at
//   (x + offset) x step, and a display point that spans several inner samples shows their peak
//   through getPeakSample over step samples.
// - The display form (a member of a waveform display): created over a source it does not own
//   (set and cleared by the display) with its column count; zoom (source samples per column)
//   and offset (columns scrolled) are set by the display. Column i shows the source's peak of
//   the zoom samples that begin at trunc((i + offset) x zoom); columns before the data (a
//   negative offset) read 0.
// Both pass their peak mode on to the inner source and forward `update`, the read brackets and
// the channel choice to it.
//
// Threading: main thread only, like every display source.

#include <cstdint>
#include <memory>

#include "framework/core/SampleProvider.h"

namespace Halvern {

class SampleDisplayAdapter : public SampleProvider {
public:
    // Owning form: `width` display points over `inner`; a width of 0, or a step that is not a
    // positive finite number, gives a step of 1 (one inner sample per point).
    SampleDisplayAdapter(std::unique_ptr<SampleProvider> inner, uint64_t width, float step,
                         float offset = 0.0f);
    // Display form over `source` (not owned, may be null), zoom 1 and offset 0.
    SampleDisplayAdapter(SampleProvider* source, uint64_t columns);

    // Owning form: the width given, or the inner length when the width is 0. Display form:
    // the column count.
    uint64_t getLength() override;
    float getSample(uint64_t index) override;
    float getInterpolatedSample(float position) override;
    float getPeakSample(uint64_t index, float width) override;
    void setPeakMode(int32_t mode) override;
    // The inner source recomputes first, then this adapter's own change callback runs (a
    // display's version change reaches the source it shows).
    void update() override;
    void beginRead() override;
    void endRead() override;
    int32_t getNumChannels() override;
    void setChannel(int32_t channel) override;
    int32_t getChannel() override;

    // Display form settings. A zoom that is not a positive finite number is refused.
    void setSource(SampleProvider* source) { inner = source; }
    void setColumnCount(uint64_t columns) { width = columns; }
    void setZoom(float samplesPerColumn);
    void setOffset(int64_t columns) { columnOffset = columns; }
    uint64_t getColumnCount() const { return width; }
    float getZoom() const { return step; }
    int64_t getColumnOffset() const { return columnOffset; }

    float getStep() const { return step; }
    float getOffset() const { return offset; }
    SampleProvider& getInner() { return *inner; }

private:
    float innerPosition(float position) const { return (position + offset) * step; }

    std::unique_ptr<SampleProvider> owned;
    SampleProvider* inner = nullptr;
    uint64_t width;
    float step;
    float offset = 0.0f;
    int64_t columnOffset = 0;
    bool displayForm = false;
};

} // namespace Halvern
