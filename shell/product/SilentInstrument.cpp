/*
 * Stands in for the engine with a processor that outputs silence and an editor that displays the
 * failure reason. The reason is fixed at construction and read by the editor when it opens. State
 * bytes are stored without being interpreted, under a mutex shared by saving and restoring.
 */
#include "shell/product/SilentInstrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "shell/DeferredAlerts.h"

namespace zorv::juce_host {

namespace {

// Shows the reason; the alerts kept during creation are shown once it is on screen.
class SilentInstrumentEditor final : public juce::AudioProcessorEditor {
public:
    SilentInstrumentEditor(SilentInstrument& owner) : juce::AudioProcessorEditor(owner) {
        text.setText(owner.getReason(), juce::dontSendNotification);
        text.setJustificationType(juce::Justification::centred);
        addAndMakeVisible(text);
        // Setting the size triggers resized(), which places the label: 480 by 160 less 12 on each
        // side leaves 456 by 136.
        setSize(480, 160);
        showDeferredAlerts();
    }
    void resized() override { text.setBounds(getLocalBounds().reduced(12)); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    juce::Label text;
};

} // namespace

SilentInstrument::SilentInstrument(juce::String why)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      reason(std::move(why)) {}

const juce::String SilentInstrument::getName() const {
    return "Zorv Synth";
}

void SilentInstrument::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    buffer.clear();
    // Incoming events are dropped too, so none remain in the buffer as output.
    midi.clear();
}

void SilentInstrument::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
    buffer.clear();
    midi.clear();
}

bool SilentInstrument::isBusesLayoutSupported(const BusesLayout& layout) const {
    // Refuses any main input and every main output other than stereo, mono included.
    return layout.getMainInputChannels() == 0 && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* SilentInstrument::createEditor() {
    return new SilentInstrumentEditor(*this);
}

void SilentInstrument::getStateInformation(juce::MemoryBlock& dest) {
    std::lock_guard<std::mutex> lock(stateMutex);
    dest = keptState;
}

void SilentInstrument::setStateInformation(const void* data, int sizeInBytes) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Null or non-positive input discards the earlier state, and the test also keeps a negative
    // size from becoming a huge size_t.
    if (data == nullptr || sizeInBytes <= 0)
        keptState.reset();
    else
        keptState.replaceAll(data, static_cast<size_t>(sizeInBytes));
}

} // namespace zorv::juce_host
