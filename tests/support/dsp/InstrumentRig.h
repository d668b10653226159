#pragma once
// A library instrument under test: a parent whose test patch holds a 64-voice pool, the
// instrument built over it with an observer whose voice grant (event 4) the test can refuse, the
// 20-byte event records the patch would send, a render loop into stereo buffers (optionally
// calling the template synths' beginBlock; idle on a second thread), a content cache for files
// made by InstrumentContent.h, and the measurements instrument tests share: RMS
// envelope, the time to fall by 60 dB and the correlation of the two channels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/parts/midi/MidiEventRecord.h"
#include "tests/support/dsp/LibraryTestParent.h"

namespace zorv::test {

// The common 20 bytes of an event record, on the heap so that a read past them is caught by the
// address sanitizer.
class EventBytes {
public:
    explicit EventBytes(const Vantor::Q6Z::MidiEventRecord& record) : bytes(Vantor::Q6Z::MidiEventRecord::kCommonSize) {
        std::memcpy(bytes.data(), &record, bytes.size());
    }
    const void* data() const { return bytes.data(); }

private:
    std::vector<unsigned char> bytes;
};

struct EventRecordBuilder {
    static Vantor::Q6Z::MidiEventRecord note(int kind, int number, int velocity, int offset = 0, int semitones = 0,
                                             float fine = 0.0f, float gain = 1.0f) {
        Vantor::Q6Z::MidiEventRecord r;
        r.status = static_cast<uint8_t>(kind);
        r.data1 = static_cast<uint8_t>(number);
        r.data2 = static_cast<uint8_t>(velocity);
        r.sampleOffset = offset;
        r.transposition = semitones;
        r.fine = fine;
        r.gain = gain;
        return r;
    }
    static Vantor::Q6Z::MidiEventRecord controller(int kind, int number, int value, int offset = 0) {
        return note(kind, number, value, offset, 0, 0.0f, 0.0f);
    }
    static Vantor::Q6Z::MidiEventRecord bend(float amount, int up = 2, int down = 2, int offset = 0) {
        Vantor::Q6Z::MidiEventRecord r = note(0x30, up, down, offset, 0, 0.0f, 0.0f);
        r.setBendAmount(amount);
        return r;
    }
};

// The template synths' block start, for instruments that have one.
template <class T>
auto rigBeginBlock(T& instrument, int frames, int) -> decltype(instrument.beginBlock(frames), void()) {
    instrument.beginBlock(frames);
}
template <class T>
void rigBeginBlock(T&, int, long) {}

template <class Instrument>
class InstrumentRig {
public:
    explicit InstrumentRig(float rate = 44100.0f, bool withObserver = true,
                           size_t voiceBytes = LibraryTestParent::kVoiceBytes)
        : parent(LibraryTestParent::Patch::WithVoices, voiceBytes) {
        stream.setSampleRate(rate);
        stream.blockSize = 512;
        instrument = std::make_unique<Instrument>(&parent, &stream);
        if (withObserver) {
            observer = new RecordingObserver();
            instrument->setObserver(observer);
        }
        instrument->prepare(&stream);
    }

    bool send(const Vantor::Q6Z::MidiEventRecord& record) {
        const EventBytes bytes(record);
        return instrument->processEvent(bytes.data());
    }
    bool noteOn(int note, int velocity = 127, int kind = 0x10) {
        return send(EventRecordBuilder::note(kind, note, velocity));
    }
    bool noteOff(int note, int velocity = 0, int kind = 0x80) {
        return send(EventRecordBuilder::note(kind, note, velocity));
    }
    bool controller(int number, int value, int kind = 0xB0) {
        return send(EventRecordBuilder::controller(kind, number, value));
    }

    // Renders `frames` in blocks of `block` into fresh buffers (appended to left/right).
    void render(int frames, int block = 512) {
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            std::vector<float> l(static_cast<size_t>(n), 0.0f), r(static_cast<size_t>(n), 0.0f);
            float* out[2] = {l.data(), r.data()};
            status = statusBits;
            if (beginBlocks)
                rigBeginBlock(*instrument, n, 0);
            instrument->process(out, out, n, &status, 0);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
    }
    // The instrument's non-real-time work, on a thread of its own as a host runs it.
    void idleOnSecondThread() {
        std::thread worker([this] { instrument->idle(); });
        worker.join();
    }
    bool setTextProperty(uint64_t id, const std::string& text) {
        return instrument->setProperty(id, text.c_str(), static_cast<int64_t>(text.size() + 1));
    }
    void clear() {
        left.clear();
        right.clear();
    }
    int activeVoices() const { return parent.voicePool->getNumActiveVoices(); }
    float rate() const { return stream.sampleRate; }

    LibraryTestParent parent;
    Vantor::Q6Z::xrStreamInfo stream;
    std::unique_ptr<Instrument> instrument;
    RecordingObserver* observer = nullptr; // owned by the instrument
    std::vector<float> left, right;
    uint64_t status = 0;
    uint64_t statusBits = 0; // the flags each block starts with
    bool beginBlocks = true; // call beginBlock before each block where the instrument has one
};

// RMS of consecutive windows of `window` samples.
inline std::vector<double> rmsEnvelope(const std::vector<float>& x, size_t window) {
    std::vector<double> out;
    for (size_t at = 0; at + window <= x.size(); at += window) {
        double sum = 0.0;
        for (size_t i = at; i < at + window; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        out.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return out;
}

// Samples from `from` until the RMS (windows of 64) falls 60 dB below its value at `from`; -1
// when it never does.
inline long decayTime60(const std::vector<float>& x, size_t from) {
    const std::vector<float> tail(x.begin() + static_cast<long>(from), x.end());
    const std::vector<double> env = rmsEnvelope(tail, 64);
    if (env.empty() || env[0] <= 0.0)
        return -1;
    for (size_t i = 1; i < env.size(); ++i)
        if (env[i] <= env[0] * 1e-3)
            return static_cast<long>(i * 64);
    return -1;
}

inline double channelCorrelation(const std::vector<float>& l, const std::vector<float>& r) {
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 0; i < std::min(l.size(), r.size()); ++i) {
        lr += static_cast<double>(l[i]) * r[i];
        ll += static_cast<double>(l[i]) * l[i];
        rr += static_cast<double>(r[i]) * r[i];
    }
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 0.0;
}

} // namespace zorv::test
