#pragma once
// SilentInstrument: what the plug-in hands its host when the engine could not be created. The
// host always gets a working processor (never a null one): a stereo instrument that takes MIDI,
// plays silence and says why in `getReason()` and in its editor, which also shows the alerts
// kept while the plug-in was created.
//
// The state a host restores into it is kept and saved back unchanged, so a project opened
// while the engine could not start loses nothing when it is saved again.
//
// Threading: processing on the audio thread (clears the buffer, nothing else); state on any
// host thread (guarded by a lock); the editor on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

#include "shell/Vst3MidiMapping.h"

namespace zorv::juce_host {

class SilentInstrument final : public juce::AudioProcessor, public Vst3MidiMappingExtension {
public:
    explicit SilentInstrument(juce::String reason);

    const juce::String& getReason() const noexcept { return reason; }

    const juce::String getName() const override;
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    // The state last restored, unchanged (empty before any).
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

private:
    const juce::String reason;
    std::mutex stateMutex;
    juce::MemoryBlock keptState;
};

} // namespace zorv::juce_host
