#pragma once
// The owner side of a library module under test: a parent that answers 'Q6pp' with a test patch
// (or nothing), 'grve' with a groove record the test sets, and records every 'play' request; the
// test patch's buses (two channels each, sized for the longest block); and an observer that
// records every notification and answers the voice request (event 4) with a grant the test sets.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/patch/Q6PatchLink.h"

namespace zorv::test {

class TestBuses : public Vantor::Q6Z::Q6StreamManager {
public:
    TestBuses(int count, size_t frames) : storage(static_cast<size_t>(count)), pointers(storage.size()) {
        for (size_t b = 0; b < storage.size(); ++b) {
            storage[b][0].assign(frames, 0.0f);
            storage[b][1].assign(frames, 0.0f);
            pointers[b][0] = storage[b][0].data();
            pointers[b][1] = storage[b][1].data();
        }
    }
    float** getBusBuffers(int bus, int channels) noexcept override {
        if (bus < 0 || static_cast<size_t>(bus) >= pointers.size() || channels > 2)
            return nullptr;
        return pointers[static_cast<size_t>(bus)].data();
    }
    std::vector<float>& channel(int bus, int c) { return storage[static_cast<size_t>(bus)][static_cast<size_t>(c)]; }
    void clear() {
        for (auto& bus : storage)
            for (auto& c : bus)
                std::fill(c.begin(), c.end(), 0.0f);
    }
    int count() const { return static_cast<int>(storage.size()); }

private:
    std::vector<std::array<std::vector<float>, 2>> storage;
    std::vector<std::array<float*, 2>> pointers;
};

class LibraryTestParent : public Vantor::Q6Z::xrDSP_Parent {
public:
    enum class Patch { None, WithBuses };
    static constexpr int kBusCount = 16;
    static constexpr size_t kBusFrames = 16384;

    explicit LibraryTestParent(Patch kind = Patch::None) {
        // Requests arrive on the audio path: room for them is made here.
        playRequests.reserve(256);
        if (kind == Patch::WithBuses) {
            buses = std::make_unique<TestBuses>(kBusCount, kBusFrames);
            patch = std::make_unique<Vantor::Q6Z::Q6Patch>(this, buses.get());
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
            size = static_cast<int64_t>(sizeof(Vantor::Q6Z::Q6Patch));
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
    };
    void notify(Vantor::Q6Z::xrDSP*, int event, int64_t index, const void* data, int64_t size, float value) override {
        events.push_back({event, index, value});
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
