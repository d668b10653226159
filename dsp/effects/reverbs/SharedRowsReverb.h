#pragma once
// Vantor::Q6Z::SharedRowsReverb: what the economy, non-linear and spring reverbs share around
// their parameter rows. Each keeps its rows in one table that every instance of its class reads;
// this base installs the table, runs the common part of setParameter (an index outside the rows
// is ignored, the value is stored as xrDSP stores it, dropping one that is not finite, and the
// reverb applies the stored value knowing the one before it and its sample rate, 44.1 kHz before
// the first prepare) and answers 'PTCC' for the reverbs that name a "Mix" row for it: the "Mix"
// default of every instance becomes 1 and this one's mix is set to 1.
//
// Threading: as Q6Effect: prepare while not processing; setParameter on the processing thread,
// allocation-free. setProperty('PTCC') writes the class's shared table, which every instance
// reads: send it before other instances are created or loaded on another thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class SharedRowsReverb : public Q6Effect {
public:
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    void setParameter(int64_t index, float value) noexcept final;

protected:
    // A reverb whose rows answer no property.
    SharedRowsReverb(xrDSP_Parent* parent, xrStreamInfo* stream, const xrParameterEntry* rows, int count);
    // A reverb whose 'PTCC' raises the "Mix" default (row `mixRow`) of its shared `rows`.
    SharedRowsReverb(xrDSP_Parent* parent, xrStreamInfo* stream, xrParameterEntry* rows, int count, int mixRow);

    // Applies row `index` (inside the rows), whose stored value is now `x` and was `previous`.
    virtual void applyParameter(int64_t index, float x, float previous, float rate) noexcept = 0;
    // Q6Effect::prepare; without a rate from the stream the reverb runs at 44.1 kHz.
    void prepareRate(xrStreamInfo* stream);
    // The one-pole coefficient of a high cut x at `rate`; above 0.99 the low-pass stays open (1).
    static float openableLowPass(float x, float rate) noexcept;

private:
    xrParameterEntry* raisableRows = nullptr;
    int rowCount = 0;
    int mixRow = -1;
};

} // namespace Vantor::Q6Z
