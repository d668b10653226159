#pragma once
// A library patch for MIDI-part tests: parts inserted in order (a MIDI part's children follow
// it), a recording part that notes each event with the frame at which it arrives and answers
// 'acct' (so the part at index 1 becomes a step sequencer's control target) recording the
// properties it is sent, and a 120 bpm, 44.1 kHz stream.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace zorv::test {

class RecordingChildPart : public Vantor::Q6Z::xrDSP {
public:
    struct Event {
        Vantor::Q6Z::MidiEventRecord record;
        int64_t frame;
    };
    struct Property {
        uint32_t id;
        float value[2];
        uint8_t byte;
    };
    explicit RecordingChildPart(Vantor::Q6Z::xrDSP_Parent* owner) : xrDSP(owner, nullptr) {
        events.reserve(4096);
        properties.reserve(8192);
    }
    bool processEvent(const void* event) override {
        Event e{};
        std::memcpy(&e.record, event, sizeof e.record);
        e.frame = frames;
        events.push_back(e);
        return true;
    }
    void process(float**, float**, int count, uint64_t*, int) noexcept override { frames += count; }
    const void* getProperty(uint64_t id, int64_t& size) override {
        if (id == static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("acct"))) {
            size = 4;
            return &frames;
        }
        return xrDSP::getProperty(id, size);
    }
    bool setProperty(uint64_t id, const void* data, int64_t size) override {
        if (id == static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("Q6pc")))
            return false;
        Property p{static_cast<uint32_t>(id), {0.0f, 0.0f}, 0};
        if (size == 1)
            std::memcpy(&p.byte, data, 1);
        else if (size == 4 || size == 8)
            std::memcpy(p.value, data, static_cast<size_t>(size));
        properties.push_back(p);
        return true;
    }
    // Note events only: (kind, note, frame).
    std::vector<Event> notes() const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.record.kind() == 0x10 || e.record.kind() == 0x80 || e.record.kind() == 0x90)
                out.push_back(e);
        return out;
    }
    // Values of property `code` in the order they were sent.
    std::vector<float> sent(const char (&code)[5]) const {
        std::vector<float> out;
        for (const Property& p : properties)
            if (p.id == static_cast<uint32_t>(Vantor::Q6Z::fourCharCode(code)))
                out.push_back(p.id == static_cast<uint32_t>(Vantor::Q6Z::fourCharCode("SqLg")) ? p.byte : p.value[0]);
        return out;
    }
    int64_t frames = 0;
    std::vector<Event> events;
    std::vector<Property> properties;
};

struct MidiPartRig {
    MidiPartRig() : voices(64, 16), patch(nullptr, &stream, nullptr, &voices, &streams) {
        stream.sampleRate = 44100.0f;
        stream.blockSize = 512;
        stream.tempo = 120.0;
        stream.samplesPerBeat = 22050.0;
        stream.beatsPerSample = 1.0 / 22050.0;
        for (auto& c : channels)
            c.assign(4096, 0.0f);
        buffers[0] = channels[0].data();
        buffers[1] = channels[1].data();
    }
    Vantor::Q6Z::Q6PartSlot* addSlot(Vantor::Q6Z::xrDSP* module, int category) {
        auto* slot = new Vantor::Q6Z::Q6PartSlot();
        slot->init();
        slot->fade = 0.0f;
        slot->state = 0;
        slot->category = category;
        slot->receivesNotes = category >= 1 && category <= 3;
        slot->module = module;
        slot->buildParameterRows();
        EXPECT_TRUE(patch.insertSlot(patch.getPartCount(), slot, nullptr));
        return slot;
    }
    RecordingChildPart* addRecorder(int category) {
        auto* part = new RecordingChildPart(&patch);
        addSlot(part, category);
        return part;
    }
    // Publishes the part list to the audio side.
    void install() { patch.installParts(); }
    Vantor::Q6Z::Q6PartSlot* slot(int index) { return (*patch.getInstalledParts())[index].slot; }
    static Vantor::Q6Z::MidiEventRecord note(uint8_t kind, int n, int velocity) {
        Vantor::Q6Z::MidiEventRecord r;
        r.status = kind;
        r.data1 = static_cast<uint8_t>(n);
        r.data2 = static_cast<uint8_t>(velocity);
        return r;
    }
    // Renders `total` frames through `module` in blocks of `block`.
    void render(Vantor::Q6Z::xrDSP& module, int total, int block) {
        for (int done = 0; done < total; done += block) {
            uint64_t flags = 0;
            const int n = std::min(block, total - done);
            module.process(buffers, buffers, n, &flags, 0);
        }
    }
    Vantor::Q6Z::xrStreamInfo stream{};
    Vantor::Q6Z::Q6VoiceManager voices;
    Vantor::Q6Z::Q6StreamManager streams;
    Vantor::Q6Z::Q6Patch patch;
    std::vector<float> channels[2];
    float* buffers[2] = {nullptr, nullptr};
};

} // namespace zorv::test
