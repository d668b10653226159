// The example synth across threads: one thread sends events, another renders, a third suspends
// and resumes. Every controller event that arrives is one that was sent, whole and later than the
// one before (resume drops what waits, never reorders or tears it), and the event sent after the
// last resume arrives; 'opbs' returns only when no voice render runs, and none starts before
// 'opas'. No sleeps: the threads hand over through atomics.
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"

#include "tests/dsp/parts/synth/KrxSynthTestRig.h"
#include "tests/support/TestFileNamespace.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::krxRecord;

// Event n as a controller record: n in the spare byte and the value, a check number (1..60,
// never one the synth handles itself) derived from n.
MidiEventRecord krxThreadedController(int n) {
    MidiEventRecord record = krxRecord(0x40, 1 + (n * 31) % 60, (n >> 8) & 0x7F, n % 64);
    record.spare = static_cast<uint8_t>(n & 0xFF);
    return record;
}

class KrxThreadedDemo : public Q6KrxSynthDemo {
public:
    using Q6KrxSynthDemo::Q6KrxSynthDemo;
    std::atomic<int> rendering{0};
    std::atomic<int> renders{0};
    std::atomic<int> lastReceived{-1};
    std::atomic<int> faults{0};

protected:
    bool renderVoices(float** in, float** out, int frames, int offset) noexcept override {
        rendering.fetch_add(1);
        renders.fetch_add(1);
        const bool sound = Q6KrxSynthDemo::renderVoices(in, out, frames, offset);
        rendering.fetch_sub(1);
        return sound;
    }
    void onController(const Q6MIDICC& event) noexcept override {
        const int n = event.spare | event.value << 8;
        const bool whole = event.number == 1 + (n * 31) % 60;
        if (!whole || n <= lastReceived.load())
            faults.fetch_add(1);
        lastReceived.store(n);
    }
};

TEST(ConcurrencyKrxSynthDemo, EventsRenderingAndSuspensionMeetSafely) {
    constexpr int kEvents = 20000;
    constexpr int kRounds = 20;
    constexpr uint64_t kOpbs = static_cast<uint64_t>(fourCharCode("opbs"));
    constexpr uint64_t kOpas = static_cast<uint64_t>(fourCharCode("opas"));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 64;
    KrxThreadedDemo synth(nullptr, &stream);
    synth.setObserver(new zorv::test::KrxCountingObserver());
    synth.prepare(&stream);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> sent{0};
    std::atomic<int> suspendFaults{0};

    std::thread renderer([&] {
        std::vector<float> left(64), right(64);
        float* out[2] = {left.data(), right.data()};
        while (!stop.load()) {
            uint64_t status = 0;
            synth.process(out, out, 64, &status, 0);
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    std::thread suspender([&] {
        for (int round = 0; round < kRounds; ++round) {
            // Let some events pass while running, then suspend.
            const int running = sent.load();
            while (sent.load() < running + 200 && sent.load() < kEvents)
                std::this_thread::yield();
            synth.setProperty(kOpbs, nullptr, 0);
            if (synth.rendering.load() != 0)
                suspendFaults.fetch_add(1);
            const int before = synth.renders.load();
            const int mark = sent.load();
            while (sent.load() < mark + 50 && sent.load() < kEvents)
                std::this_thread::yield();
            if (synth.renders.load() != before)
                suspendFaults.fetch_add(1);
            synth.setProperty(kOpas, nullptr, 0);
        }
    });
    for (int n = 0; n < kEvents; ++n) {
        if (n % 8 == 0) {
            const MidiEventRecord on = krxRecord(0x10, 40 + n % 40, 90, n % 64);
            synth.processEvent(&on);
        } else if (n % 8 == 4) {
            const MidiEventRecord off = krxRecord(0x20, 40 + (n - 4) % 40, 0, n % 64);
            synth.processEvent(&off);
        }
        const MidiEventRecord cc = krxThreadedController(n);
        synth.processEvent(&cc);
        sent.store(n + 1);
        std::this_thread::yield();
    }
    suspender.join();
    // Two whole blocks after the last event: every queue has room again (all times are due
    // within a block), so the closing event cannot meet a full ring.
    const int rendered = blocks.load();
    while (blocks.load() < rendered + 2)
        std::this_thread::yield();
    const MidiEventRecord last = krxThreadedController(kEvents);
    synth.processEvent(&last);
    while (synth.lastReceived.load() != kEvents)
        std::this_thread::yield();
    stop.store(true);
    renderer.join();

    EXPECT_EQ(0, suspendFaults.load());
    EXPECT_EQ(0, synth.faults.load());
    EXPECT_FALSE(synth.isSuspended());
}

} // namespace ZORV_TEST_FILE
