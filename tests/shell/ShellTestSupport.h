#pragma once
// Helpers shared by the shell and test host tests.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

#include <string>
#include <vector>
#include "tests/support/ExecutablePath.h"

namespace zorv::test {

// Set by the build of the whole shell (a build of the in-process host alone has neither):
#ifdef ZORV_FIXTURE_SINE_BUNDLE
// Folder of the fixture plug-in's bundle ("Zorv Fixture Sine.vst3").
inline const std::string fixtureSineBundle = ZORV_FIXTURE_SINE_BUNDLE;
#endif
#ifdef ZORV_TESTHOST_EXE
// The zorv-testhost executable.
inline const std::string testHostExecutable = ZORV_TESTHOST_EXE;
#endif

// Renders `seconds` of a prepared processor in blocks of `blockSize`, with a note-on of `note`
// at the first sample; `channels` < 0 takes the processor's output channel count.
template <typename Sample>
juce::AudioBuffer<Sample> renderNote(juce::AudioProcessor& processor, int note, double sampleRate, int blockSize,
                                     double seconds, int channels = -1) {
    if (channels < 0)
        channels = processor.getTotalNumOutputChannels();
    const int total = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<Sample> out(channels, total);
    juce::AudioBuffer<Sample> block(channels, blockSize);
    for (int start = 0; start < total; start += blockSize) {
        const int n = std::min(blockSize, total - start);
        block.setSize(channels, n, false, false, true);
        block.clear();
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        processor.processBlock(block, midi);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom(ch, start, block, ch, 0, n);
    }
    return out;
}

// Samples [fromSeconds, toSeconds) of one channel, as doubles.
template <typename Sample>
std::vector<double> window(const juce::AudioBuffer<Sample>& audio, int channel, double sampleRate,
                           double fromSeconds, double toSeconds) {
    const int from = std::max(0, static_cast<int>(fromSeconds * sampleRate));
    const int to = std::min(audio.getNumSamples(), static_cast<int>(toSeconds * sampleRate));
    std::vector<double> out;
    for (int i = from; i < to; ++i)
        out.push_back(static_cast<double>(audio.getSample(channel, i)));
    return out;
}

// Index of the first sample of a channel whose magnitude exceeds the threshold; -1 if none.
template <typename Sample>
int firstSoundingSample(const juce::AudioBuffer<Sample>& audio, int channel, double threshold = 1e-9) {
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs(static_cast<double>(audio.getSample(channel, i))) > threshold)
            return i;
    return -1;
}

// Largest magnitude of a channel in samples [from, to).
template <typename Sample>
double peakBetween(const juce::AudioBuffer<Sample>& audio, int channel, int from, int to) {
    double p = 0.0;
    for (int i = std::max(0, from); i < std::min(to, audio.getNumSamples()); ++i)
        p = std::max(p, std::abs(static_cast<double>(audio.getSample(channel, i))));
    return p;
}

// A VST3 host's saved state (JUCE's hosting format) with its component part, the plug-in's own
// state, replaced by `component`; empty when the state is not in that format.
inline juce::MemoryBlock withComponentState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& component) {
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock out;
    if (xml == nullptr)
        return out;
    auto* part = xml->getChildByName("IComponent");
    if (part == nullptr)
        return out;
    part->deleteAllTextElements();
    part->addTextElement(component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

} // namespace zorv::test
