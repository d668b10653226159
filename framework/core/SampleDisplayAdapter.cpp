/*
 * Maps display points onto an inner source, scaling by one field that serves as step or zoom. A
 * flag fixed at construction picks the path of each read: the owning form converts the position
 * and asks the inner source directly. The display form makes each column a peak of inner samples
 * and lets the base class interpolate or reduce those columns.
 */
#include "framework/core/SampleDisplayAdapter.h"

#include <cmath>
#include <utility>

namespace Halvern {

namespace {

// The inner index of a display position; negative or NaN positions read index 0, positions
// beyond what uint64 holds read past the end (which answers 0).
uint64_t toIndex(float position) {
    if (!(position > 0.0f))
        return 0;
    // The limit lies just under 2^64, about 1.845e19; converting a float beyond that range to
    // uint64_t is undefined.
    return position < 1.8e19f ? static_cast<uint64_t>(position) : UINT64_MAX;
}

} // namespace

// The raw pointer comes from the owned member because the parameter is empty after the move, so
// that member must stay declared first.
SampleDisplayAdapter::SampleDisplayAdapter(std::unique_ptr<SampleProvider> innerProvider,
                                           uint64_t displayWidth, float stepPerPoint,
                                           float startOffset)
    : owned(std::move(innerProvider)),
      inner(owned.get()),
      width(displayWidth),
      step(displayWidth == 0 || !(stepPerPoint > 0.0f) || !std::isfinite(stepPerPoint) ? 1.0f
                                                                                       : stepPerPoint),
      offset(startOffset) {
    if (inner)
        inner->setPeakMode(peakMode);
}

SampleDisplayAdapter::SampleDisplayAdapter(SampleProvider* source, uint64_t columns)
    : inner(source), width(columns), step(1.0f), displayForm(true) {
    if (inner)
        inner->setPeakMode(peakMode);
}

void SampleDisplayAdapter::setZoom(float samplesPerColumn) {
    if (samplesPerColumn > 0.0f && std::isfinite(samplesPerColumn))
        step = samplesPerColumn;
}

uint64_t SampleDisplayAdapter::getLength() {
    // A display form with 0 columns is empty instead of falling back to the inner length.
    if (width != 0 || displayForm)
        return width;
    return inner ? inner->getLength() : 0;
}

float SampleDisplayAdapter::getSample(uint64_t index) {
    if (!inner)
        return 0.0f;
    if (displayForm) {
        // Computed in double: columns times zoom exceed float's exact integers long before
        // any real sample count does.
        const double start = (static_cast<double>(index) + static_cast<double>(columnOffset)) * step;
        // With offset -5 and zoom 4, column 2 starts at -12 and reads 0, while column 6 starts at
        // 4 and covers samples 4 to 7.
        if (!(start >= 0.0) || start >= 1.8e19)
            return 0.0f;
        return inner->getPeakSample(static_cast<uint64_t>(start), step);
    }
    return inner->getSample(toIndex(innerPosition(static_cast<float>(index))));
}

float SampleDisplayAdapter::getInterpolatedSample(float position) {
    // The base reads through this class's getSample, so it blends neighbouring columns with zoom
    // and offset already applied.
    if (displayForm)
        return SampleProvider::getInterpolatedSample(position);
    return inner ? inner->getInterpolatedSample(innerPosition(position)) : 0.0f;
}

float SampleDisplayAdapter::getPeakSample(uint64_t index, float pointWidth) {
    if (!inner)
        return 0.0f;
    if (displayForm)
        return SampleProvider::getPeakSample(index, pointWidth);
    // The width turns from display points into inner samples: one point at step 4 asks for the
    // peak of 4 samples.
    return inner->getPeakSample(toIndex(innerPosition(static_cast<float>(index))), pointWidth * step);
}

void SampleDisplayAdapter::setPeakMode(int32_t mode) {
    // The adapter's own copy serves the base reduction over columns, the inner one the peak within
    // a column.
    SampleProvider::setPeakMode(mode);
    if (inner)
        inner->setPeakMode(mode);
}

void SampleDisplayAdapter::update() {
    if (inner)
        inner->update();
    SampleProvider::update();
}

void SampleDisplayAdapter::beginRead() {
    if (inner)
        inner->beginRead();
}

void SampleDisplayAdapter::endRead() {
    if (inner)
        inner->endRead();
}

int32_t SampleDisplayAdapter::getNumChannels() { return inner ? inner->getNumChannels() : 1; }

void SampleDisplayAdapter::setChannel(int32_t channel) {
    if (inner)
        inner->setChannel(channel);
}

int32_t SampleDisplayAdapter::getChannel() { return inner ? inner->getChannel() : 0; }

} // namespace Halvern
