#include "engine/modules/midiplayers/StringArticulation.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "framework/core/MidiEventRecords.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Midi {

namespace {
constexpr ParameterSpec kStringArticulationSpecs[] = {
    ParameterSpec::percent("Unused", 0.0f),
};
constexpr int64_t kNoChoice = 99999;
} // namespace

static_assert(DvkMidiPlayer::kNumPlayerParameters + std::size(kStringArticulationSpecs) ==
              MidiStringArticulation::kNumParameters);
const ParameterTable MidiStringArticulation::kParameterTable =
    ParameterTable::of(DvkMidiPlayer::kNumPlayerParameters, kStringArticulationSpecs, &DvkMidiPlayer::kParameterTable);

MidiStringArticulation::MidiStringArticulation(InstrumentServices* instrument, const std::string& uid)
    : DvkMidiPlayer(instrument, uid), settings(std::make_unique<MidiStringArticulationSettings>()) {
    setSettings(settings.get());
}

MidiStringArticulation::~MidiStringArticulation() { setSettings(nullptr); }

void MidiStringArticulation::start() {
    DvkMidiPlayer::start();
    forgetPosition();
}

std::unique_ptr<Halvern::IVoiceManager> MidiStringArticulation::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

void MidiStringArticulation::forgetPosition() noexcept {
    lastFret = -1;
    currentString = -1;
}

bool MidiStringArticulation::chooseString(const VstMidiEvent& event) noexcept {
    const MidiStringArticulationSettings::Reader strings(*settings);
    const int64_t note = Halvern::midiByte(event, 1) & 0x7F;
    if (currentString == -1)
        lastFret = kFrets / 2;
    int64_t best = kNoChoice;
    int64_t choice = -1;
    int64_t chosenFret = 0;
    for (size_t k = 0; k < strings->notes.size(); ++k) {
        const int64_t fret = note - strings->notes[k];
        if (fret < 0 || fret >= kFrets)
            continue;
        const int64_t distance = std::llabs(static_cast<int64_t>(lastFret) - fret);
        if (distance < best) {
            best = distance;
            choice = static_cast<int64_t>(k);
            chosenFret = fret;
        }
    }
    if (choice < 0)
        return false;
    currentString = static_cast<int32_t>(choice);
    lastFret = static_cast<int32_t>(chosenFret);
    if (static_cast<size_t>(choice) < strings->names.size())
        setGroupValue(strings->names[static_cast<size_t>(choice)]);
    return true;
}

void MidiStringArticulation::advanceResetTimer(int64_t& counter, int32_t frames) noexcept {
    counter += frames;
    // The threshold is the reset time (its low 32 bits) times the processing rate in whole
    // frames: "resetMs" counts seconds' worth of frames here, so the default 750 forgets the hand
    // position after 750 s without a note-on, which is how stored instruments were voiced. The
    // product is formed in 64 bits: in 32 it wraps to a negative threshold for times above
    // about 48,000 at 44.1 kHz and would forget the position at every block.
    const MidiStringArticulationSettings::Reader strings(*settings);
    const auto time = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(strings->resetMs)));
    const auto rate = static_cast<int32_t>(getSampleRate());
    const int64_t threshold = static_cast<int64_t>(time) * static_cast<int64_t>(rate);
    if (counter > threshold) {
        counter = 0;
        forgetPosition();
    }
}

// ---- voice ----------------------------------------------------------------------------------

void MidiStringArticulation::Voice::start() noexcept {
    DvkMidiPlayer::Voice::start();
    frameCounter = 0;
    strings->forgetPosition();
}

bool MidiStringArticulation::Voice::render(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                           int32_t frames) noexcept {
    strings->advanceResetTimer(frameCounter, frames);
    return true;
}

bool MidiStringArticulation::Voice::processMidiEvent(const VstMidiEvent& event) noexcept {
    if ((Halvern::midiByte(event, 0) & 0xF0) != 0x90 || (Halvern::midiByte(event, 2) & 0x7F) == 0)
        return true;
    frameCounter = 0;
    return strings->chooseString(event);
}

} // namespace Dvk::Midi
