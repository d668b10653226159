#pragma once
// A voice-managed synth under test: the example synth (or a subclass) with its own stream, an
// observer that grants (or denies) voice starts and counts every notice, and stereo buffers that
// each block clears before rendering. Helpers build the event records the patch would send.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace zorv::test {

class KrxCountingObserver : public Vantor::Q6Z::xrObserver {
public:
    void notify(Vantor::Q6Z::xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        if (event >= 0 && event < 16)
            counts[event].fetch_add(1);
        if (event == 4 && data != nullptr && size >= 4) {
            const int32_t answer = grant.load() ? 1 : 0;
            std::memcpy(const_cast<void*>(data), &answer, sizeof answer);
        }
        if ((event == 5 || event == 6) && data != nullptr && size >= 4) {
            int32_t cost = 0;
            std::memcpy(&cost, data, sizeof cost);
            (event == 5 ? costTaken : costReturned).fetch_add(cost);
        }
    }
    int count(int event) const { return counts[event].load(); }

    std::atomic<bool> grant{true};
    std::atomic<int> counts[16] = {};
    std::atomic<int> costTaken{0};
    std::atomic<int> costReturned{0};
};

inline Vantor::Q6Z::MidiEventRecord krxRecord(int status, int data1, int data2, int offset) {
    Vantor::Q6Z::MidiEventRecord record;
    record.status = static_cast<uint8_t>(status);
    record.data1 = static_cast<uint8_t>(data1);
    record.data2 = static_cast<uint8_t>(data2);
    record.sampleOffset = offset;
    return record;
}

template <class Synth = Vantor::Q6Z::Q6KrxSynthDemo>
struct KrxSynthRig {
    Vantor::Q6Z::xrStreamInfo stream;
    Synth synth{nullptr, &stream};
    KrxCountingObserver* observer = nullptr;
    std::vector<float> left, right;

    explicit KrxSynthRig(float rate = 44100.0f, int block = 512, bool withObserver = true) {
        stream.setSampleRate(rate);
        stream.blockSize = block;
        if (withObserver) {
            observer = new KrxCountingObserver();
            synth.setObserver(observer);
        }
        synth.prepare(&stream);
    }
    bool event(const Vantor::Q6Z::MidiEventRecord& record) { return synth.processEvent(&record); }
    bool noteOn(int note, int offset = 0, int velocity = 100) { return event(krxRecord(0x10, note, velocity, offset)); }
    bool noteOff(int note, int offset = 0) { return event(krxRecord(0x20, note, 0, offset)); }
    bool controller(int number, int value, int offset = 0) { return event(krxRecord(0x40, number, value, offset)); }
    // Renders one block of `frames` into cleared buffers.
    void render(int frames) {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        float* out[2] = {left.data(), right.data()};
        uint64_t status = 0;
        synth.process(out, out, frames, &status, 0);
    }
    // Renders `frames` in blocks of `block` and answers the left channel.
    std::vector<float> renderLong(int frames, int block) {
        std::vector<float> all;
        for (int done = 0; done < frames; done += block) {
            render(block);
            all.insert(all.end(), left.begin(), left.end());
        }
        return all;
    }
};

} // namespace zorv::test
