#pragma once
// Test parts of a library patch: a module with three parameters that counts its releases, slots
// of any category around it, and a voice user of the patch that records the voices it stops.
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <atomic>
#include <vector>

namespace zorv::test {

class PatchTestModule : public Vantor::Q6Z::xrDSP {
public:
    // Modules made and destroyed so far (parts may go on another thread).
    static inline std::atomic<int> created{0};
    static inline std::atomic<int> released{0};
    PatchTestModule(Vantor::Q6Z::xrDSP_Parent* parent, Vantor::Q6Z::xrStreamInfo* stream) : xrDSP(parent, stream) {
        ++created;
        static const Vantor::Q6Z::xrParameterTypeFloat plain("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);
        static const Vantor::Q6Z::xrParameterEntry rows[] = {
            {"A", "A", &plain, nullptr, 0, 0, 0.1f, 0},
            {"B", "B", &plain, nullptr, 1, 0, 0.2f, 0},
            {"C", "C", &plain, nullptr, 2, 0, 0.3f, 0},
        };
        setParameterTable(rows, 3, 3);
    }
    ~PatchTestModule() override { ++released; }
    void setMute(bool on) override { muted = on; }
    bool muted = false;
};

// A slot of `category` holding a new test module owned by `patch`.
inline Vantor::Q6Z::Q6PartSlot* makeTestSlot(Vantor::Q6Z::Q6Patch* patch, int category) {
    auto* slot = new Vantor::Q6Z::Q6PartSlot();
    slot->init();
    slot->fade = 0.0f;
    slot->category = category;
    slot->typeName = "PatchTestModule";
    slot->module = new PatchTestModule(patch, nullptr);
    slot->buildParameterRows();
    return slot;
}

struct PatchVoiceUser : Vantor::Q6Z::Q6VoiceUser {
    void stopVoice(Vantor::Q6Z::Q6Voice* voice, float* declick) noexcept override {
        stopped.push_back(voice);
        Q6VoiceUser::stopVoice(voice, declick);
    }
    Vantor::Q6Z::Q6Voice* start(int group, float level) {
        Vantor::Q6Z::Q6Voice* voice = allocateVoice(group, nullptr);
        if (voice != nullptr)
            voice->level = level;
        return voice;
    }
    std::vector<Vantor::Q6Z::Q6Voice*> stopped;
};

} // namespace zorv::test
