#pragma once
// The owner side of a library module under test: a parent that answers 'Q6pp' with a test patch
// (or nothing), 'grve' with a groove record the test sets, and records every 'play' request; the
// test patch's stream manager with its host outputs (a stereo pair a bus, sized for the longest
// block); and an observer that records every notification and answers the voice request (event 4)
// with a grant the test sets.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace zorv::test {

// The stream manager of the test patch, prepared for a stereo host whose further outputs give
// streams 1..count-1 a stereo pair each: bus b of a module is output stream b, read back here.
class TestBuses {
public:
    TestBuses(int count, size_t frames) : storage(static_cast<size_t>(2 * count)), pointers(storage.size()) {
        for (size_t c = 0; c < storage.size(); ++c) {
            storage[c].assign(frames, 0.0f);
            pointers[c] = storage[c].data();
        }
        const int size = static_cast<int>(frames);
        streams.prepare(size, 2);
        for (int b = 1; b < count; ++b)
            streams.setHostOutputPair(2 * b, true);
        streams.beginBlock(nullptr, pointers.data(), size, 0);
    }
    std::vector<float>& channel(int bus, int c) { return storage[static_cast<size_t>(2 * bus + c)]; }
    void clear() {
        for (auto& c : storage)
            std::fill(c.begin(), c.end(), 0.0f);
    }
    int count() const { return static_cast<int>(storage.size() / 2); }
    Vantor::Q6Z::Q6StreamManager streams;

private:
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

class LibraryTestParent : public Vantor::Q6Z::xrDSP_Parent {
public:
    // WithVoices: the buses, a voice pool of 64 voices of kVoiceBytes each and a content cache.
    enum class Patch { None, WithBuses, WithVoices };
    static constexpr size_t kVoiceBytes = 1024;
    static constexpr int kBusCount = 16;
    static constexpr size_t kBusFrames = 16384;

    // voiceBytes: the size of each pooled voice (instruments with large voice records ask more).
    explicit LibraryTestParent(Patch kind = Patch::None, size_t voiceBytes = kVoiceBytes) {
        // Requests arrive on the audio path: room for them is made here.
        playRequests.reserve(256);
        if (kind == Patch::WithVoices) {
            voicePool =
                std::make_unique<Vantor::Q6Z::Q6VoiceManager>(voiceBytes, Vantor::Q6Z::Q6VoiceManager::kMaxVoices);
            contentCache = std::make_unique<Vantor::Q6Z::content>();
        }
        if (kind != Patch::None) {
            buses = std::make_unique<TestBuses>(kBusCount, kBusFrames);
            patch = std::make_unique<Vantor::Q6Z::Q6Patch>(this, nullptr, contentCache.get(), voicePool.get(),
                                                           &buses->streams);
        }
    }

    bool setProperty(uint64_t id, const void* data, int64_t size) override {
        if (id == static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("play")) && data != nullptr && size == 1) {
            bool on = false;
            std::memcpy(&on, data, 1);
            playRequests.push_back(on);
            return true;
        }
        return false;
    }
    const void* getProperty(uint64_t id, int64_t& size) override {
        if (id == static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("Q6pp")) && patch) {
            size = 8;
            return patch.get();
        }
        if (id == static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("grve")) && !groove.empty()) {
            size = static_cast<int64_t>(groove.size());
            return groove.data();
        }
        size = 0;
        return nullptr;
    }

    std::unique_ptr<TestBuses> buses;
    // Declared before the patch, which gives its voices back to it on destruction.
    std::unique_ptr<Vantor::Q6Z::Q6VoiceManager> voicePool;
    // Likewise: the patch's items are gone before the cache.
    std::unique_ptr<Vantor::Q6Z::content> contentCache;
    std::unique_ptr<Vantor::Q6Z::Q6Patch> patch;
    // The groove record 'grve' answers (none while empty).
    std::vector<unsigned char> groove;
    std::vector<bool> playRequests;
};

class RecordingObserver : public Vantor::Q6Z::xrObserver {
public:
    // Notices may come from the audio path: room for them is made here.
    RecordingObserver() { events.reserve(4096); }
    static constexpr int kVoiceRequest = 4;
    struct Event {
        int event;
        int64_t index;
        float value;
        int32_t data = 0; // the first four bytes of the notice's data, when it has them
    };
    void notify(Vantor::Q6Z::xrDSP*, int event, int64_t index, const void* data, int64_t size, float value) override {
        int32_t first = 0;
        if (data != nullptr && size >= 4)
            std::memcpy(&first, data, sizeof first);
        events.push_back({event, index, value, first});
        if (event == kVoiceRequest && data != nullptr && size >= 4) {
            const int32_t answer = grantVoices ? 1 : 0;
            std::memcpy(const_cast<void*>(data), &answer, sizeof answer);
        }
    }
    void idle() override { ++idleCalls; }
    size_t count(int event) const {
        size_t n = 0;
        for (const Event& e : events)
            n += e.event == event ? 1u : 0u;
        return n;
    }

    std::vector<Event> events;
    bool grantVoices = true;
    int idleCalls = 0;
};

} // namespace zorv::test
