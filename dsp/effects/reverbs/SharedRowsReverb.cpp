/*
 * Installs a reverb's parameter rows and sends each parameter change down one path: the value is
 * stored, then the derived reverb's applyParameter gets the stored result and its predecessor.
 */
#include "dsp/effects/reverbs/SharedRowsReverb.h"

namespace Vantor::Q6Z {

SharedRowsReverb::SharedRowsReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_, const xrParameterEntry* rows,
                                   int count)
    : Q6Effect(parent_, stream_),
      rowCount(count) {
    setParameterTable(rows, count, count);
}

SharedRowsReverb::SharedRowsReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_, xrParameterEntry* rows, int count,
                                   int mixRow_)
    : Q6Effect(parent_, stream_),
      raisableRows(rows),
      rowCount(count),
      mixRow(mixRow_) {
    setParameterTable(rows, count, count);
}

bool SharedRowsReverb::setProperty(uint64_t id, const void*, int64_t) {
    // A reverb built on const rows leaves raisableRows null and so answers false to every id.
    if (raisableRows == nullptr || id != static_cast<uint64_t>(fourCharCode("PTCC")))
        return false;
    raisableRows[mixRow].defaultValue = 1.0f;
    setParameter(mixRow, 1.0f);
    return true;
}

void SharedRowsReverb::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= rowCount)
        return;
    // Read before the store overwrites it. applyParameter gets the stored value, not x, so a
    // dropped non-finite x looks like no change.
    const float previous = values[index];
    xrDSP::setParameter(index, x);
    applyParameter(index, values[index], previous, sampleRate > 0.0f ? sampleRate : 44100.0f);
}

void SharedRowsReverb::prepareRate(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    if (sampleRate <= 0.0f)
        sampleRate = 44100.0f;
}

float SharedRowsReverb::openableLowPass(float x, float rate) noexcept {
    return x > 0.99f ? 1.0f : onePoleCoefficient(sharedHighCutType().normalisedToPlain(x) / rate);
}

} // namespace Vantor::Q6Z
