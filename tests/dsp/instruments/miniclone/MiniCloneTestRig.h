#pragma once
// The monosynth under test: the instrument rig with a voice pool sized for its voice record, row
// setters, the newest voice's state, and a mono render helper.
#include "dsp/instruments/miniclone/MiniClone.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <stdexcept>

namespace zorv::test {

class MiniCloneRig : public InstrumentRig<Vantor::Q6Z::MiniClone::MiniClone> {
public:
    explicit MiniCloneRig(float rate = 44100.0f)
        : InstrumentRig(rate, true, Vantor::Q6Z::Q6Voice::kHeaderSize + sizeof(Vantor::Q6Z::MiniClone::Voice) + 64) {}
    void set(int row, float value) { instrument->setParameter(row, value); }
    const Vantor::Q6Z::MiniClone::Voice& voice() const {
        const Vantor::Q6Z::MiniClone::Voice* v = instrument->firstVoiceState();
        if (v == nullptr)
            throw std::logic_error("no started voice");
        return *v;
    }
    const Vantor::Q6Z::MiniClone::Settings& settings() const { return instrument->getSettings(); }
};

} // namespace zorv::test
