#pragma once
// The analogue polysynth under test: the instrument rig with a voice pool large enough for its
// voice record (the doubling ring lives in the voice), an observer that also keeps the voice
// cost each voice event carries, and helpers to read the newest voice's state.
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace zorv::test {

inline size_t analoguePolyVoiceBytes() {
    return Vantor::Q6Z::Q6Voice::kHeaderSize + sizeof(Vantor::Q6Z::AnaloguePoly::AnaloguePolyVoice) + 64;
}

// Records (event, cost) of the voice events 4 to 6 and grants every request.
class AnaloguePolyCostObserver : public RecordingObserver {
public:
    AnaloguePolyCostObserver() { costs.reserve(1024); }
    void notify(Vantor::Q6Z::xrDSP* source, int event, int64_t index, const void* data, int64_t size,
                float value) override {
        if (event >= 4 && event <= 6 && data != nullptr && size >= 4) {
            int32_t cost = 0;
            std::memcpy(&cost, data, sizeof cost);
            costs.push_back({event, cost});
        }
        RecordingObserver::notify(source, event, index, data, size, value);
    }
    struct Cost {
        int event;
        int32_t cost;
    };
    std::vector<Cost> costs;
};

class AnaloguePolyRig : public InstrumentRig<Vantor::Q6Z::AnaloguePoly::AnaloguePoly> {
public:
    explicit AnaloguePolyRig(float rate = 44100.0f) : InstrumentRig(rate, false, analoguePolyVoiceBytes()) {
        costObserver = new AnaloguePolyCostObserver();
        observer = costObserver;
        instrument->setObserver(costObserver);
    }
    void set(int row, float value) { instrument->setParameter(row, value); }
    // The newest started voice; a test without one fails here rather than reading nothing.
    const Vantor::Q6Z::AnaloguePoly::AnaloguePolyVoice& voice() const {
        const Vantor::Q6Z::AnaloguePoly::AnaloguePolyVoice* v = instrument->firstVoiceState();
        if (v == nullptr)
            throw std::logic_error("no started voice");
        return *v;
    }
    AnaloguePolyCostObserver* costObserver = nullptr;
};

} // namespace zorv::test
