#pragma once
// What the library instruments' benchmarks share: an observer that grants every voice an
// instrument asks for (event 4), and an owner that answers 'Q6pp' with a patch over a 64-voice
// pool and a content cache, as a patch hosting the instrument would.
//
// Threading: benchmark code, one thread.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::bench {

class GrantingObserver : public Vantor::Q6Z::xrObserver {
public:
    void notify(Vantor::Q6Z::xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        if (event == 4 && data != nullptr && size >= 4) {
            const int32_t granted = 1;
            std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
        }
    }
};

// voiceBytes: the size of each pooled voice (instruments with large voice records ask more).
class InstrumentBenchOwner : public Vantor::Q6Z::xrDSP_Parent {
public:
    explicit InstrumentBenchOwner(size_t voiceBytes = 1024)
        : pool(voiceBytes, Vantor::Q6Z::Q6VoiceManager::kMaxVoices),
          patch(this, nullptr, &cache, &pool, nullptr) {}
    const void* getProperty(uint64_t id, int64_t& size) override {
        if (id == static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("Q6pp"))) {
            size = 8;
            return &patch;
        }
        size = 0;
        return nullptr;
    }
    Vantor::Q6Z::Q6VoiceManager pool;
    Vantor::Q6Z::content cache;
    Vantor::Q6Z::Q6Patch patch;
};

} // namespace zorv::bench
