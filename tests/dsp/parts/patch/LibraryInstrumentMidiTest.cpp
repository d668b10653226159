// Every library instrument that takes notes reads raw MIDI alike, through the library's one
// decoder, whether the host's bytes reach it through the patch (PatchHost::midi, which sends the
// patch's own records) or as MIDI-form records handed to the part itself:
// - a note-on of velocity 0 ends its note;
// - bends at the bottom, half way down and the centre, the sustain pedal and the note's end sound
//   the same sample for sample both ways (there the patch and the part's own decoding scale a
//   bend alike; above the centre the patch scales by 8064, its own test's subject); a part that
//   takes bends only in the library's kind (the classic synths) gets the record the patch makes;
// - the sustain pedal (controller 64) keeps a released note sounding until it lifts, in the
//   instruments that have one.
// The bend's values themselves (-1, 0 and 8191/8192 of the range) are the decoder's test's.
#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"

#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentContent.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Instruments without a sustain pedal.
constexpr std::array<std::string_view, 7> kNoPedal = {"DrumSynth", "FMSynth",        "PhysicalModel",  "Scratcher",
                                                      "TestSynth", "TonewheelOrgan", "VintageBassline"};

bool hasNoPedal(const std::string& type) {
    return std::find(kNoPedal.begin(), kNoPedal.end(), std::string_view(type)) != kNoPedal.end();
}

enum class Entry { Patch, Record };

const char* entryName(Entry entry) {
    return entry == Entry::Patch ? "through the patch" : "as records";
}

// Each instrument type of the factory's table that takes notes, with a document that gives it
// what it needs to sound (the organ its wheels, the sample players a sample).
class Documents {
public:
    Documents() : folder("zorv-instrument-midi") {
        const std::vector<uint8_t> wheelBytes = zorv::test::makeTonewheelFile(wheels);
        const std::string wheelPath = folder.write("wheels.tw", std::string(wheelBytes.begin(), wheelBytes.end()));
        for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes()) {
            const std::string type = row.name;
            if (row.category != 2 || ModuleFactory::getCategory(row.name) < 0 || type == "TuningReference")
                continue; // the tuning tone takes no notes
            std::string content;
            if (type == "TonewheelOrgan")
                content = wheelPath;
            else if (type == "PhysicalModel" || type == "Scratcher" || type == "Sampler")
                content = samples.path("loop16.wav");
            list.emplace_back(type, "<Q6Patch Version=\"1.0\"><Q6Part Type=\"" + type + "\" Name=\"Played\">" +
                                        (content.empty() ? "" : "<Content>" + content + "</Content>") +
                                        "</Q6Part></Q6Patch>");
        }
    }
    const std::vector<std::pair<std::string, std::string>>& all() const { return list; }

private:
    zorv::test::TempFolder folder;
    zorv::test::TonewheelSet wheels;
    zorv::test::InstrumentContentFolder samples;
    std::vector<std::pair<std::string, std::string>> list;
};

const Documents& documents() {
    static const Documents instance;
    return instance;
}

class Player {
public:
    Player(const std::string& document, Entry entry_, float rate, int block) : host(rate, block, 2), entry(entry_) {
        loaded = host.loadState(document.data(), static_cast<int64_t>(document.size()));
    }

    bool isLoaded() const { return loaded; }

    // The patch's rows "Pitch Bend Up" and "Pitch Bend Down" (26, 27).
    void setPatchBendRange(float value) {
        host.getPatch().setParameter(26, value);
        host.getPatch().setParameter(27, value);
    }

    void send(uint8_t status, uint8_t data1, uint8_t data2) {
        if (entry == Entry::Patch) {
            const uint8_t message[3] = {status, data1, data2};
            host.midi(message, sizeof message);
            return;
        }
        std::array<uint8_t, MidiEventRecord::kCommonSize> record{};
        record[0] = status;
        record[1] = data1;
        record[2] = data2;
        // A whole record: no transposition, full gain (the instruments that take a MIDI-form
        // note's record take its gain too).
        const float gain = 1.0f;
        std::memcpy(record.data() + 16, &gain, sizeof gain);
        xrDSP* part = host.getPatch().getPart(0);
        if (part == nullptr || part->processEvent(record.data()))
            return;
        if ((status & 0xF0) == 0x90) {
            // Refused in MIDI form: the note as the patch hands it to its parts (a note-on of
            // velocity 0 as a note-off).
            record[0] = static_cast<uint8_t>(data2 > 0 ? 0x10 : 0x20);
            part->processEvent(record.data());
            return;
        }
        if ((status & 0xF0) != 0xE0)
            return;
        // Refused in MIDI form: the bend as the patch hands it to its parts (its range rows at 2
        // semitones; at or below the centre its scaling is the decoder's).
        MidiEventRecord bend;
        bend.status = 0x30;
        bend.data1 = 2;
        bend.data2 = 2;
        bend.setBendAmount(LibraryEvent::midiBendAmount(data2 * 128 + data1));
        part->processEvent(&bend);
    }

    // The left channel of `seconds` rendered in the host's blocks.
    std::vector<float> render(double seconds) {
        const int block = host.getStream().blockSize;
        const auto frames = static_cast<int>(seconds * host.getStream().sampleRate) / block * block;
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += block) {
            host.renderBlock(block);
            out.insert(out.end(), host.getOutput(0), host.getOutput(0) + block);
            host.idle();
        }
        return out;
    }

    float peakDb(double seconds) {
        float peak = 0.0f;
        for (const float v : render(seconds))
            peak = std::max(peak, std::fabs(v));
        return peak > 0.0f ? 20.0f * std::log10(peak) : -400.0f;
    }

    // Seconds until a tenth of a second stays below -90 dBFS; a large number past `limit`.
    double secondsToSilence(double limit) {
        for (int windows = 0; windows * 0.1 < limit; ++windows)
            if (peakDb(0.1) < -90.0f)
                return windows * 0.1;
        return 1e9;
    }

    float sampleRate() { return host.getStream().sampleRate; }

private:
    PatchHost host;
    Entry entry;
    bool loaded = false;
};

// The level 0.9-1.0 s after note 60's key goes up (past the longest default release), with or without the pedal down from a
// moment before.
float levelAfterRelease(const std::string& document, Entry entry, bool pedal) {
    fastRandomSetState(0x2F1u);
    Player player(document, entry, 44100.0f, 256);
    player.send(0x90, 60, 100);
    player.render(0.3);
    if (pedal)
        player.send(0xB0, 64, 127);
    player.render(0.05);
    player.send(0x80, 60, 0);
    player.render(0.9);
    const float level = player.peakDb(0.1);
    if (pedal) {
        player.send(0xB0, 64, 0);
        EXPECT_LE(player.secondsToSilence(6.0), 6.0) << "the pedal's note hangs after it lifts";
    }
    return level;
}

// Note 60 bent to the bottom, half way up to the centre and back to it, held by the pedal past
// its key's release and let go: the left channel.
std::vector<float> bendAndPedal(const std::string& document, Entry entry) {
    fastRandomSetState(0x2F1u); // both runs draw the same random numbers
    Player player(document, entry, 48000.0f, 128);
    // Instruments with a bend range of their own hand it to the patch, which bends by it; a MIDI
    // bend handed to the part bends its 2 semitones. The patch's range is set to those 2.
    player.setPatchBendRange(0.1f);
    std::vector<float> out;
    const auto play = [&](double seconds) {
        const std::vector<float> part = player.render(seconds);
        out.insert(out.end(), part.begin(), part.end());
    };
    player.send(0x90, 60, 100);
    play(0.1);
    for (const int position : {0, 4096, 8192}) {
        player.send(0xE0, static_cast<uint8_t>(position & 0x7F), static_cast<uint8_t>(position >> 7));
        play(0.1);
    }
    player.send(0xB0, 64, 127);
    player.send(0x90, 60, 0);
    play(0.2);
    player.send(0xB0, 64, 0);
    play(0.2);
    return out;
}

} // namespace

TEST(LibraryInstrumentMidi, VelocityZeroNoteOnEndsTheNote) {
    for (const auto& [type, document] : documents().all())
        for (const Entry entry : {Entry::Patch, Entry::Record}) {
            SCOPED_TRACE(type + " " + entryName(entry));
            Player player(document, entry, 48000.0f, 64);
            ASSERT_TRUE(player.isLoaded());
            player.send(0x90, 60, 100);
            const float held = player.peakDb(0.3);
            if (type != "DrumSynth") { // it sounds only with its drum models
                EXPECT_GT(held, -60.0f);
            }
            player.send(0x90, 60, 0);
            EXPECT_LE(player.secondsToSilence(6.0), 6.0);
        }
}

TEST(LibraryInstrumentMidi, BendAndPedalSoundTheSameThroughThePatchAndAsRecords) {
    for (const auto& [type, document] : documents().all()) {
        SCOPED_TRACE(type);
        const std::vector<float> patch = bendAndPedal(document, Entry::Patch);
        const std::vector<float> records = bendAndPedal(document, Entry::Record);
        ASSERT_EQ(patch.size(), records.size());
        std::size_t firstDifference = patch.size();
        for (std::size_t i = 0; i < patch.size() && firstDifference == patch.size(); ++i)
            if (patch[i] != records[i])
                firstDifference = i;
        EXPECT_EQ(patch.size(), firstDifference)
            << "first differs at sample " << firstDifference << " of " << patch.size();
        if (type != "DrumSynth") { // it sounds only with its drum models, content these tests do not build
            // The peak of either sign: a voice's wave may sit wholly below zero.
            float peak = 0.0f;
            for (const float v : patch)
                peak = std::max(peak, std::fabs(v));
            EXPECT_GT(peak, 1e-3f);
        }
    }
}

TEST(LibraryInstrumentMidi, SustainPedalHoldsUntilItLifts) {
    for (const auto& [type, document] : documents().all()) {
        if (hasNoPedal(type))
            continue;
        for (const Entry entry : {Entry::Patch, Entry::Record}) {
            SCOPED_TRACE(type + " " + entryName(entry));
            const float held = levelAfterRelease(document, entry, true);
            const float free = levelAfterRelease(document, entry, false);
            EXPECT_GT(held, free + 10.0f) << "without the pedal " << free << " dBFS";
        }
    }
}

} // namespace ZORV_TEST_FILE
