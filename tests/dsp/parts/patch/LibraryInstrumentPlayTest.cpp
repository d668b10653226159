// Every library instrument played through a patch as a host plays it (raw MIDI into the library
// host, which sends the patch's own event kinds): a triad released by its note-offs, or by all
// notes off or all sound off, falls silent; parts whose voices do not fit the host's pool are
// refused with a message; an instrument whose voices are large plays from a minimal document.
#include "dsp/core/base/DebugPrint.h"
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"

#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentContent.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

std::string instrumentDocument(const char* type) {
    return std::string("<Q6Patch Version=\"1.0\"><Q6Part Type=\"") + type + "\" Name=\"Played\"/></Q6Patch>";
}

// The loudest sample of both channels over `frames` frames rendered in the host's blocks.
float renderPeak(PatchHost& host, int frames) {
    float peak = 0.0f;
    const int block = host.getStream().blockSize;
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        host.renderBlock(n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(host.getOutput(c)[i]));
        host.idle();
    }
    return peak;
}

float dbfs(float peak) {
    return peak > 0.0f ? 20.0f * std::log10(peak) : -400.0f;
}

void send(PatchHost& host, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t message[3] = {status, data1, data2};
    host.midi(message, sizeof message);
}

enum class Ending { NoteOffs, AllNotesOff, AllSoundOff };

// Plays C4, E4, G4 at velocity 100 for half a second, ends them as `ending` says, and answers the
// time in seconds until a tenth of a second stays below -90 dBFS (a large number when it never
// does within `limit` seconds), with the peak heard while the notes were held.
double secondsToSilence(const char* type, float rate, int block, Ending ending, double limit, float& heldPeak) {
    PatchHost host(rate, block, 2);
    const std::string document = instrumentDocument(type);
    if (!host.loadState(document.data(), static_cast<int64_t>(document.size())))
        return -1.0;
    for (const uint8_t note : {60, 64, 67})
        send(host, 0x90, note, 100);
    heldPeak = renderPeak(host, static_cast<int>(0.5f * rate));
    switch (ending) {
    case Ending::NoteOffs:
        for (const uint8_t note : {60, 64, 67})
            send(host, 0x80, note, 0);
        break;
    case Ending::AllNotesOff: send(host, 0xB0, 123, 0); break;
    case Ending::AllSoundOff: send(host, 0xB0, 120, 0); break;
    }
    const int window = static_cast<int>(0.1f * rate);
    for (int windows = 0; windows * 0.1 < limit; ++windows)
        if (dbfs(renderPeak(host, window)) < -90.0f)
            return windows * 0.1;
    return 1e9;
}

// The instruments of the factory's table (category 2).
std::vector<const char*> instrumentTypes() {
    std::vector<const char*> types;
    for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes())
        if (row.category == 2 && ModuleFactory::getCategory(row.name) >= 0)
            types.push_back(row.name);
    return types;
}

} // namespace

// Every instrument falls silent after its note-offs, after all notes off and after all sound off,
// played through the patch at two rates and block sizes. The limit is each instrument's longest
// default release with its tail, well under the time a hanging note would hold.
TEST(LibraryInstrumentPlay, EveryInstrumentFallsSilentAfterNoteOffsAndAllNotesOff) {
    struct Case {
        Ending ending;
        float rate;
        int block;
    };
    const Case cases[] = {
        {Ending::NoteOffs, 44100.0f, 512}, {Ending::AllNotesOff, 48000.0f, 64}, {Ending::AllSoundOff, 96000.0f, 256}};
    for (const char* type : instrumentTypes())
        for (const Case& c : cases) {
            float held = 0.0f;
            const double seconds = secondsToSilence(type, c.rate, c.block, c.ending, 6.0, held);
            EXPECT_GE(seconds, 0.0) << type << " did not load";
            EXPECT_LE(seconds, 6.0) << type << " still sounds (held peak " << dbfs(held) << " dBFS), ending "
                                    << static_cast<int>(c.ending) << " at " << c.rate << "/" << c.block;
        }
}

// Renders `type` with one note-on sent at sample `at` (through the host's prefixed MIDI, which
// carries the offset inside its block) and answers the first sample that is not silent, or -1.
int firstSoundingSample(const std::string& document, float rate, int block, int at, int frames) {
    PatchHost host(rate, block, 2);
    if (!host.loadState(document.data(), static_cast<int64_t>(document.size())))
        return -2;
    for (int position = 0; position < frames; position += block) {
        if (at >= position && at < position + block) {
            const int offset = at - position;
            const uint8_t message[6] = {
                0x70, 0x90, 60, 100, static_cast<uint8_t>(offset >> 7), static_cast<uint8_t>(offset & 0x7F)};
            host.midi(message, sizeof message);
        }
        host.renderBlock(block);
        for (int i = 0; i < block; ++i)
            if (std::fabs(host.getOutput(0)[i]) > 1e-6f || std::fabs(host.getOutput(1)[i]) > 1e-6f)
                return position + i;
        host.idle();
    }
    return -1;
}

// A note due at sample 4,800 starts there whatever the block size, in every instrument that
// sounds from its default document (and in those that need content, given it).
TEST(LibraryInstrumentPlay, NotesStartOnTheirSample) {
    const zorv::test::TempFolder folder("zorv-note-start");
    zorv::test::TonewheelSet wheels;
    const std::vector<uint8_t> wheelBytes = zorv::test::makeTonewheelFile(wheels);
    const std::string wheelPath = folder.write("wheels.tw", std::string(wheelBytes.begin(), wheelBytes.end()));
    static const zorv::test::InstrumentContentFolder samples;
    const auto withContent = [](const char* type, const std::string& path) {
        return std::string("<Q6Patch><Q6Part Type=\"") + type + "\"><Content>" + path + "</Content></Q6Part></Q6Patch>";
    };
    std::vector<std::pair<std::string, std::string>> documents;
    for (const char* type : instrumentTypes())
        documents.emplace_back(type, instrumentDocument(type));
    documents.emplace_back("TonewheelOrgan with wheels", withContent("TonewheelOrgan", wheelPath));
    documents.emplace_back("PhysicalModel with excitation", withContent("PhysicalModel", samples.path("loop16.wav")));
    documents.emplace_back("Scratcher with record", withContent("Scratcher", samples.path("loop16.wav")));
    documents.emplace_back("Sampler with sample", withContent("Sampler", samples.path("loop16.wav")));
    const std::vector<std::string> mustSound = {"TestSynth",
                                                "FMSynth",
                                                "VocalCords",
                                                "SuperAnalog",
                                                "ModernAnalogV2",
                                                "TonewheelOrgan with wheels",
                                                "PhysicalModel with excitation",
                                                "Scratcher with record",
                                                "Sampler with sample"};
    // The first audible sample may follow the note's sample by an attack's first samples (less
    // than a millisecond), the same in every block size.
    constexpr int kAt = 4800;
    constexpr int kAttack = 32;
    for (const auto& [name, document] : documents) {
        const bool required = std::find(mustSound.begin(), mustSound.end(), name) != mustSound.end();
        int firstOfAll = -1;
        for (const int block : {64, 512, 1024}) {
            const int first = firstSoundingSample(document, 48000.0f, block, kAt, 8192);
            if (first == -1 && !required)
                continue;
            EXPECT_GE(first, kAt) << name << " in blocks of " << block;
            EXPECT_LE(first, kAt + kAttack) << name << " in blocks of " << block;
            if (firstOfAll < 0)
                firstOfAll = first;
            EXPECT_EQ(firstOfAll, first) << name << " in blocks of " << block;
        }
    }
}

namespace {

// Sends a note-on and, `length` samples later, its note-off through the host's prefixed MIDI
// (each carrying its offset inside its block), then answers the seconds until a tenth of a second
// stays below -90 dBFS after the note-off's block (a large number when not within `limit`).
double secondsToSilenceAfterShortNote(const std::string& document, float rate, int block, int at, int length,
                                      double limit) {
    PatchHost host(rate, block, 2);
    if (!host.loadState(document.data(), static_cast<int64_t>(document.size())))
        return -1.0;
    const auto prefixed = [&host](uint8_t status, uint8_t velocity, int offset) {
        const uint8_t message[6] = {
            0x70, status, 60, velocity, static_cast<uint8_t>(offset >> 7), static_cast<uint8_t>(offset & 0x7F)};
        host.midi(message, sizeof message);
    };
    int position = 0;
    for (; position <= at + length; position += block) {
        if (at >= position && at < position + block)
            prefixed(0x90, 100, at - position);
        if (at + length >= position && at + length < position + block)
            prefixed(0x80, 0, at + length - position);
        host.renderBlock(block);
        host.idle();
    }
    const int window = static_cast<int>(0.1f * rate);
    for (int windows = 0; windows * 0.1 < limit; ++windows)
        if (dbfs(renderPeak(host, window)) < -90.0f)
            return windows * 0.1;
    return 1e9;
}

} // namespace

// A note whose note-off falls on its note-on's sample (or the next) ends in every instrument, in
// blocks that put the note near a block's end and in small ones: VintageBassline and
// ElectricPianoModel started such a note after its note-off had passed and held it for seconds.
TEST(LibraryInstrumentPlay, NotesOfNoLengthEndInEveryInstrument) {
    struct Case {
        int length;
        float rate;
        int block;
        int at;
    };
    const Case cases[] = {{0, 48000.0f, 4096, 3969}, {0, 44100.0f, 64, 100}, {1, 44100.0f, 512, 511}};
    std::vector<std::pair<std::string, std::string>> documents;
    for (const char* type : instrumentTypes())
        documents.emplace_back(type, instrumentDocument(type));
    // It rings out no longer than a note held for 10 ms (ElectricPianoModel's tine rang 1.83 s
    // instead of 0.34 s; VintageBassline's note hung for 9 s).
    for (const auto& [name, document] : documents)
        for (const Case& c : cases) {
            const int held = static_cast<int>(0.01f * c.rate);
            const double reference = secondsToSilenceAfterShortNote(document, c.rate, c.block, c.at, held, 3.0);
            const double seconds = secondsToSilenceAfterShortNote(document, c.rate, c.block, c.at, c.length, 3.0);
            EXPECT_GE(seconds, 0.0) << name << " did not load";
            EXPECT_LE(seconds, std::min(reference, 3.0) + 0.2)
                << name << ": a note of " << c.length << " samples at " << c.at << " in blocks of " << c.block
                << " still sounds (a 10 ms note ends after " << reference << " s)";
        }
}

// Every MIDI part of the factory, over TestSynth: a key at sample 3,969 of a 4,096-frame block
// sounds from there (the step sequencer restarted at the block's start), and all notes off and
// all sound off end what the part plays while the key is still held.
TEST(LibraryInstrumentPlay, MidiPartsStartOnTheirKeysSampleAndEndOnAllNotesOff) {
    std::vector<const char*> parts;
    for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes())
        if (row.category == 1 && ModuleFactory::getCategory(row.name) >= 0)
            parts.push_back(row.name);
    ASSERT_FALSE(parts.empty());
    for (const char* part : parts) {
        const std::string document = std::string("<Q6Patch Version=\"1.0\"><Q6Part Type=\"") + part +
                                     "\" Name=\"P\" Children=\"1\"><SeqOn>1</SeqOn></Q6Part>"
                                     "<Q6Part Type=\"TestSynth\" Name=\"T\"/></Q6Patch>";
        for (const int block : {4096, 64}) {
            const int first = firstSoundingSample(document, 48000.0f, block, 3969, 8192);
            EXPECT_GE(first, 3969) << part << " in blocks of " << block;
            EXPECT_LE(first, 3969 + 32) << part << " in blocks of " << block;
        }
        for (const uint8_t controller : {uint8_t{123}, uint8_t{120}}) {
            PatchHost host(48000.0f, 256, 2);
            ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size()))) << part;
            send(host, 0x90, 60, 100);
            EXPECT_GT(renderPeak(host, 24000), 0.01f) << part;
            send(host, 0xB0, controller, 0);
            renderPeak(host, 4800);
            EXPECT_LT(dbfs(renderPeak(host, 48000)), -90.0f)
                << part << " sounds on after controller " << static_cast<int>(controller);
        }
    }
}

// ModernAnalogV2's tuned noise on a high note (the second oscillator tracking the key fully, the
// pitch shifted up four octaves, or a high note alone) stays finite: its resonator ran away.
TEST(LibraryInstrumentPlay, TunedNoiseOnHighNotesStaysFinite) {
    struct Case {
        const char* shift;
        std::vector<uint8_t> notes;
    };
    const Case cases[] = {{"48", {60, 64, 67}}, {"36", {60, 64, 67}}, {"0", {96}}};
    constexpr float kRate = 44100.0f;
    for (const Case& c : cases) {
        PatchHost host(kRate, 512, 2);
        const std::string document =
            std::string("<Q6Patch><Q6Part Type=\"ModernAnalogV2\"><PitchTrack2>1.0</PitchTrack2>"
                        "<Shape2>Tuned Noise</Shape2><GlobalPitchShift>") +
            c.shift + "</GlobalPitchShift></Q6Part></Q6Patch>";
        ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size())));
        for (const uint8_t note : c.notes)
            send(host, 0x90, note, 100);
        int faults = 0;
        for (int done = 0; done < static_cast<int>(1.2f * kRate); done += 512) {
            host.renderBlock(512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    faults += std::isfinite(host.getOutput(ch)[i]) ? 0 : 1;
        }
        EXPECT_EQ(0, faults) << "shift " << c.shift;
    }
}

// The mono mix of `frames` frames after a note-on of `note` at velocity 100, from `skip` on.
std::vector<float> heldNote(const char* type, float rate, int note, int skip, int frames) {
    PatchHost host(rate, 512, 2);
    const std::string document = instrumentDocument(type);
    std::vector<float> mono;
    if (!host.loadState(document.data(), static_cast<int64_t>(document.size())))
        return mono;
    send(host, 0x90, static_cast<uint8_t>(note), 100);
    for (int done = 0; done < skip + frames; done += 512) {
        host.renderBlock(512);
        for (int i = 0; i < 512 && done + i < skip + frames; ++i)
            if (done + i >= skip)
                mono.push_back(0.5f * (host.getOutput(0)[i] + host.getOutput(1)[i]));
    }
    return mono;
}

// Every pitched instrument plays C4 in tune at two rates, and a velocity-127 triad at its
// default settings stays below full scale. The exceptions are those dsp/README.md lists: an
// instrument whose default sound carries a sub-octave or plays an octave up is measured at that
// octave, AnaloguePoly's default doubling detune spreads its pitch, and two instruments are
// louder than full scale at full velocity.
TEST(LibraryInstrumentPlay, InstrumentsPlayInTuneAndBelowFullScale) {
    struct Expected {
        const char* type;
        int octaves = 0;     // the octave the default sound's period is heard at
        double cents = 5.0;  // tolerance
        bool louder = false; // a full-velocity triad may pass full scale
    };
    const Expected table[] = {
        {"VintageBassline"},
        {"ElectricPianoModel"},
        {"FMSynth"},
        {"SuperAnalog"},
        {"TestSynth", 0, 5.0, true},
        {"VocalCords"},
        {"AnaloguePoly", 0, 12.0},
        {"ModernAnalogV2"},
        {"FMBass", -1, 5.0, true},
        {"FM6"},
        {"MiniClone"},
        {"OBSynth"},
        {"J106"},
        {"SH101", 1},
        {"KrxSynthDemo"},
        {"GranularSynth"},
    };
    for (const Expected& e : table) {
        for (const float rate : {44100.0f, 96000.0f}) {
            const std::vector<float> mono =
                heldNote(e.type, rate, 60, static_cast<int>(0.2f * rate), static_cast<int>(0.4f * rate));
            const zorv::test::PitchMeter::Result pitch = zorv::test::PitchMeter(rate).measure(mono);
            ASSERT_TRUE(pitch.valid) << e.type << " at " << rate;
            const double cents = 1200.0 * std::log2(pitch.hz / 261.62557) - 1200.0 * e.octaves;
            EXPECT_NEAR(0.0, cents, e.cents) << e.type << " at " << rate << ": " << pitch.hz << " Hz";
        }
        PatchHost host(48000.0f, 512, 2);
        const std::string document = instrumentDocument(e.type);
        ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size())));
        for (const uint8_t note : {60, 64, 67})
            send(host, 0x90, note, 127);
        const float peak = renderPeak(host, 24000);
        if (!e.louder) {
            EXPECT_LT(dbfs(peak), 0.0f) << e.type;
        }
    }
}

// A host whose pool voices are too small for an instrument refuses its part with a message and
// answers the load (the other parts play); the default host's pool holds every factory voice, so
// AnaloguePoly (the largest) sounds from a minimal document.
TEST(LibraryInstrumentPlay, PartsWhoseVoicesDoNotFitThePoolAreRefused) {
    static std::vector<std::string> printed;
    printed.clear();
    const DebugPrintHook saved = setDebugPrintHook([](const char* text) { printed.emplace_back(text); });
    PatchHost small(44100.0f, 512, 2, 3072);
    const std::string document = "<Q6Patch><Q6Part Type=\"AnaloguePoly\"/><Q6Part Type=\"TestSynth\"/></Q6Patch>";
    EXPECT_TRUE(small.loadState(document.data(), static_cast<int64_t>(document.size())));
    setDebugPrintHook(saved);
    EXPECT_EQ(1, small.getPatch().getPartCount());
    EXPECT_NE(printed.end(), std::find(printed.begin(), printed.end(),
                                       "ModuleFactory: AnaloguePoly not created: its voices do not fit the patch's "
                                       "voice pool"));

    EXPECT_GE(PatchHost::largestFactoryVoiceSize(), AnaloguePoly::AnaloguePoly::voiceBytes());
    float held = 0.0f;
    EXPECT_LE(secondsToSilence("AnaloguePoly", 44100.0f, 512, Ending::NoteOffs, 6.0, held), 6.0);
    EXPECT_GT(dbfs(held), -40.0f);
}

} // namespace ZORV_TEST_FILE
