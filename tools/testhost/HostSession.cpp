/*
 * Hosts one VST3 plug-in: loads it, reads and sets its parameters, saves and restores its state,
 * and renders a score through it into a buffer of doubles. load() must succeed before the calls
 * that need an instance, which otherwise throw HostError. render() checks its input, activates the
 * plug-in with prepare(), lets the message loop run, hands over to renderWith() in the chosen
 * precision and deactivates with release(). renderWith() cuts the timeline into blocks at
 * parameter and tempo changes, and the plug-in reads its position from a RenderPlayHead between
 * those cuts.
 */
#include "tools/testhost/HostSession.h"

#include "tools/testhost/AudioFiles.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace zorv::testhost {

namespace {

std::string str(const juce::String& s) { return s.toStdString(); }
// Goes through fromUTF8 because JUCE's plain char constructor expects ASCII, which would garble
// names with accents.
juce::String jstr(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

// Parameters that offer no ID of their own are known by their index in decimal, so such a
// parameter at index 12 is addressed as "12".
std::string parameterId(const juce::AudioProcessorParameter& p) {
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&p))
        return str(hosted->getParameterID());
    return std::to_string(p.getParameterIndex());
}

// The transport a render reports to the plug-in: playing from sample 0 at the tempo map's
// tempo, its musical position summed over the tempo changes before the block.
class RenderPlayHead final : public juce::AudioPlayHead {
public:
    RenderPlayHead(double rate, const TempoMap& map) : sampleRate(rate), tempo(map) {}
    void setSamplePosition(juce::int64 p) { position = p; }

    // The position is the one set for the current block, so it stays the same throughout a
    // processBlock call.
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        const double seconds = static_cast<double>(position) / sampleRate;
        info.setIsPlaying(true);
        info.setBpm(tempo.bpmAt(seconds));
        info.setTimeSignature(TimeSignature{4, 4});
        info.setTimeInSamples(position);
        info.setTimeInSeconds(seconds);
        const double quarters = tempo.quartersAt(seconds);
        info.setPpqPosition(quarters);
        // Bars are four quarters long, to match the fixed 4/4. At 9.5 quarters the last bar
        // started at 8 and the bar count is 2.
        info.setPpqPositionOfLastBarStart(std::floor(quarters / 4.0) * 4.0);
        info.setBarCount(static_cast<juce::int64>(quarters / 4.0));
        return info;
    }

private:
    double sampleRate;
    // Held by reference: the tempo map must outlive the play head.
    const TempoMap& tempo;
    juce::int64 position = 0;
};

} // namespace

// NaN and infinite samples are passed over so that one bad value does not hide the level of the
// rest; nonFinite() reports them. An empty buffer gives 0.
double RenderResult::peak() const {
    double p = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c) {
        const double* d = audio.getReadPointer(c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::isfinite(d[i]))
                p = std::max(p, std::abs(d[i]));
    }
    return p;
}

double RenderResult::rms() const {
    // The divisor covers all samples of all channels. Non-finite ones add nothing to the sum but
    // are still counted here.
    const double count = static_cast<double>(audio.getNumChannels()) * audio.getNumSamples();
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c) {
        const double* d = audio.getReadPointer(c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::isfinite(d[i]))
                sum += d[i] * d[i];
    }
    return std::sqrt(sum / count);
}

RenderResult::NonFinite RenderResult::nonFinite() const {
    NonFinite found;
    for (int c = 0; c < audio.getNumChannels(); ++c) {
        const double* d = audio.getReadPointer(c);
        for (int i = 0; i < audio.getNumSamples(); ++i) {
            if (std::isfinite(d[i]))
                continue;
            // Channels are scanned one after another, so a later channel can still hold an earlier
            // sample. With bad samples at 500 in channel 0 and 20 in channel 1, the result is
            // sample 20, channel 1. On a tie the lower channel stays.
            if (found.count == 0 || i < found.firstSample) {
                found.firstSample = i;
                found.firstChannel = c;
            }
            ++found.count;
        }
    }
    return found;
}

// The sole format registered, which is why load() can take format 0.
HostSession::HostSession() { formats.addFormat(new juce::VST3PluginFormat()); }

HostSession::~HostSession() { unload(); }

// Deactivates before destroying the instance. It also works with nothing loaded, as load() and the
// destructor may call it in that state.
void HostSession::unload() {
    release();
    instance.reset();
    description = {};
}

void HostSession::load(const std::string& bundlePath, const std::string& pluginName) {
    // The old plug-in goes first, so a load that fails leaves the session empty rather than on the
    // previous plug-in.
    unload();
    const juce::File bundle = resolvePath(bundlePath);
    if (!bundle.exists())
        throw HostError("no plug-in bundle at " + bundlePath);
    auto* format = formats.getFormat(0);
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
        throw HostError("no VST3 plug-in found in " + bundlePath);

    // Without a name the first plug-in of the bundle is taken. With one, the match is exact and
    // case-sensitive, and if two share the name the later one wins.
    const juce::PluginDescription* chosen = found.getFirst();
    if (!pluginName.empty()) {
        chosen = nullptr;
        for (auto* d : found)
            if (str(d->name) == pluginName)
                chosen = d;
        if (!chosen)
            throw HostError("the bundle " + bundlePath + " has no plug-in called " + pluginName);
    }

    juce::String error;
    // The rate and block size are only starting values; prepare() sets those of the render.
    auto created = formats.createPluginInstance(*chosen, 44100.0, 512, error);
    if (!created)
        throw HostError("cannot create the plug-in from " + bundlePath + ": " + str(error));
    instance = std::move(created);
    description = *chosen;
}

// Identity comes from the description kept by load(), while channel counts, precision and the
// number of parameters are asked of the live instance.
PluginInfo HostSession::info() const {
    if (!instance)
        throw HostError("no plug-in loaded");
    PluginInfo i;
    i.name = str(description.name);
    i.vendor = str(description.manufacturerName);
    i.version = str(description.version);
    i.category = str(description.category);
    i.format = str(description.pluginFormatName);
    i.identifier = str(description.fileOrIdentifier);
    i.isInstrument = description.isInstrument;
    i.inputChannels = instance->getTotalNumInputChannels();
    i.outputChannels = instance->getTotalNumOutputChannels();
    i.acceptsMidi = instance->acceptsMidi();
    i.supportsDoublePrecision = instance->supportsDoublePrecisionProcessing();
    i.numParameters = instance->getParameters().size();
    return i;
}

std::vector<ParameterInfo> HostSession::parameters(bool all) const {
    if (!instance)
        throw HostError("no plug-in loaded");
    std::vector<ParameterInfo> list;
    for (auto* p : instance->getParameters()) {
        // Without `all`, parameters the host cannot automate are left out. The index reported is
        // still the plug-in's own, so the list may have gaps.
        if (!all && !p->isAutomatable())
            continue;
        ParameterInfo i;
        i.index = p->getParameterIndex();
        i.id = parameterId(*p);
        i.name = str(p->getName(1024));
        i.value = p->getValue();
        i.text = str(p->getCurrentValueAsText());
        i.label = str(p->getLabel());
        i.automatable = p->isAutomatable();
        list.push_back(std::move(i));
    }
    return list;
}

// Three full passes, from strictest to loosest: ID, exact name, then name without regard to case.
// An ID therefore wins over another parameter's equal name, wherever the two stand in the list.
// Among equal names the first is returned.
juce::AudioProcessorParameter* HostSession::findParameter(const std::string& idOrName) const {
    if (!instance)
        return nullptr;
    const auto& params = instance->getParameters();
    for (auto* p : params)
        if (parameterId(*p) == idOrName)
            return p;
    const juce::String name = jstr(idOrName);
    for (auto* p : params)
        if (p->getName(1024) == name)
            return p;
    for (auto* p : params)
        if (p->getName(1024).equalsIgnoreCase(name))
            return p;
    return nullptr;
}

juce::AudioProcessorParameter& HostSession::requireParameter(const std::string& idOrName) const {
    if (!instance)
        throw HostError("no plug-in loaded");
    auto* p = findParameter(idOrName);
    if (!p)
        throw HostError("the plug-in has no parameter with the id or name \"" + idOrName + "\"");
    return *p;
}

void HostSession::setParameter(const std::string& idOrName, float normalisedValue) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(normalisedValue >= 0.0f && normalisedValue <= 1.0f))
        throw HostError("parameter values are normalised (0..1)");
    requireParameter(idOrName).setValueNotifyingHost(normalisedValue);
}

void HostSession::setParameterText(const std::string& idOrName, const std::string& text) {
    auto& p = requireParameter(idOrName);
    // The plug-in itself interprets the text; the clamp keeps its answer in the normalised range.
    p.setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, p.getValueForText(jstr(text))));
}

float HostSession::parameterValue(const std::string& idOrName) const {
    return requireParameter(idOrName).getValue();
}

// The settings are checked before release(), so refused ones leave an existing activation as it
// was.
void HostSession::prepare(const RenderSettings& settings) {
    if (!instance)
        throw HostError("no plug-in loaded");
    if (!(settings.sampleRate >= 8000.0 && settings.sampleRate <= 768000.0))
        throw HostError("the sample rate must be 8000-768000 Hz");
    if (settings.blockSize < 1 || settings.blockSize > 65536)
        throw HostError("the block size must be 1-65536");
    if (settings.doublePrecision && !instance->supportsDoublePrecisionProcessing())
        throw HostError("the plug-in does not process in double precision");
    release(); // a fresh activation, even with unchanged settings
    // Precision, offline mode and rate have to be in place before prepareToPlay, where the plug-in
    // sets itself up for them.
    instance->setProcessingPrecision(settings.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                              : juce::AudioProcessor::singlePrecision);
    instance->setNonRealtime(settings.offline);
    instance->setRateAndBufferSizeDetails(settings.sampleRate, settings.blockSize);
    instance->prepareToPlay(settings.sampleRate, settings.blockSize);
    prepared = true;
}

// Can be called repeatedly and without an instance. Parameters and state stay with the instance,
// which remains loaded.
void HostSession::release() {
    if (instance)
        instance->releaseResources();
    prepared = false;
}

RenderResult HostSession::render(const RenderScore& score, const RenderSettings& settings) {
    if (!instance)
        throw HostError("no plug-in loaded");
    // A length of zero or below is accepted and means "score plus tail". NaN needs its own test
    // because it would slip through the comparisons.
    if (!std::isfinite(settings.lengthSeconds) || !std::isfinite(settings.tailSeconds) || settings.tailSeconds < 0 ||
        settings.lengthSeconds > 3600.0)
        throw HostError("the render length must be 0-3600 s");
    // Without a length of its own the render lasts the score and the tail; a score that ends
    // too late (a MIDI file whose End of Track lies hours after its notes) can still be played
    // for a given length.
    if (settings.lengthSeconds <= 0.0 && score.endTime() + settings.tailSeconds > 3600.0)
        throw HostError(fmt::format("the score ends {:.3f} s in: with the tail the render would be longer than "
                                    "3600 s (--length renders a shorter one)",
                                    score.endTime()));
    if (instance->getTotalNumOutputChannels() <= 0)
        throw HostError("the plug-in has no audio output");
    const double length = settings.lengthSeconds > 0.0 ? settings.lengthSeconds : score.endTime() + settings.tailSeconds;
    // The buffer's length is an int. 3600 s at 768000 Hz would be 2764800000 samples, above the
    // limit of 2147483647, though both settings are valid by themselves.
    if (std::llround(length * settings.sampleRate) > std::numeric_limits<int>::max())
        throw HostError("the render is too long for one buffer");
    for (const auto& change : score.sortedParameterChanges())
        requireParameter(change.parameter); // fail before the plug-in is touched

    RenderResult result;
    result.sampleRate = settings.sampleRate;
    prepare(settings);
    // A host's message thread runs on after activation while playback starts; the plug-in does
    // its main-thread work then (building the wavetables of the preset it opened on, applying
    // what its timers hand over). An offline render starting at once would play before that.
    pumpMessages(kSettleMilliseconds);
    // The sample type must agree with the precision prepare() has just set; the result is stored
    // as double either way.
    if (settings.doublePrecision)
        renderWith<double>(score, settings, result);
    else
        renderWith<float>(score, settings, result);
    release();
    return result;
}

// Expects an activated instance and settings already checked by render(). Each turn of the loop
// applies the changes that are due, chooses a block size, gathers the MIDI of that block,
// processes it and copies the output.
template <typename Sample>
void HostSession::renderWith(const RenderScore& score, const RenderSettings& settings, RenderResult& result) {
    const double rate = settings.sampleRate;
    const double length = settings.lengthSeconds > 0.0 ? settings.lengthSeconds : score.endTime() + settings.tailSeconds;
    const auto total = static_cast<juce::int64>(std::llround(length * rate));
    const int outputs = instance->getTotalNumOutputChannels();
    // processBlock works in place, so the buffer needs room for whichever side has more channels.
    // Inputs are fed silence, and only the output channels are kept.
    const int channels = std::max(outputs, instance->getTotalNumInputChannels());
    if (total > std::numeric_limits<int>::max())
        throw HostError("the render is too long");
    result.audio.setSize(outputs, static_cast<int>(total));
    result.audio.clear();

    struct Event {
        juce::int64 sample;
        const juce::MidiMessage* message;
    };
    // The events below point into this vector, so it has to stay alive and unchanged until the
    // loop ends.
    const auto midi = score.sortedMidi();
    std::vector<Event> events;
    events.reserve(midi.size());
    for (const auto& m : midi)
        events.push_back({std::llround(m.time * rate), &m.message});

    struct Change {
        juce::int64 sample;
        juce::AudioProcessorParameter* parameter;
        float value;
    };
    std::vector<Change> changes;
    // Names and texts are resolved before the loop, so a text is converted with the plug-in as it
    // stands before the first block, not at the moment of the change.
    for (const auto& c : score.sortedParameterChanges()) {
        auto& p = requireParameter(c.parameter);
        const float value = c.isText ? juce::jlimit(0.0f, 1.0f, p.getValueForText(jstr(c.text))) : c.value;
        changes.push_back({std::llround(c.time * rate), &p, value});
    }

    RenderPlayHead playHead(rate, settings.tempo);
    instance->setPlayHead(&playHead);
    // Declared after the play head and so destroyed before it, also when an exception leaves the
    // function.
    struct ForgetPlayHead { // the plug-in must never keep a pointer to this local
        juce::AudioPluginInstance& plugin;
        ~ForgetPlayHead() { plugin.setPlayHead(nullptr); }
    } forget{*instance};

    juce::AudioBuffer<Sample> block(channels, settings.blockSize);
    juce::MidiBuffer midiBlock;
    midiBlock.ensureSize(4096);
    // The same seed gives the same sequence of block sizes, which makes a varied render
    // repeatable. Seed 0 is treated as 1.
    std::minstd_rand blockSizes(settings.blockSeed == 0 ? 1u : settings.blockSeed);

    std::size_t nextEvent = 0;
    std::size_t nextChange = 0;
    juce::int64 position = 0;
    std::chrono::steady_clock::duration busy{};
    while (position < total) {
        // Changes take effect between blocks, so those due at this position are applied before it
        // is processed. Several at the same sample go in their sorted order, and the last one for
        // a parameter stands.
        while (nextChange < changes.size() && changes[nextChange].sample <= position) {
            changes[nextChange].parameter->setValueNotifyingHost(changes[nextChange].value);
            ++nextChange;
        }
        // Varied sizes run from 1 to blockSize: with 512, a draw of 1000 gives 1 + 488 = 489.
        juce::int64 size = settings.varyBlockSizes
                               ? 1 + static_cast<juce::int64>(blockSizes() % static_cast<unsigned>(settings.blockSize))
                               : settings.blockSize;
        size = std::min(size, total - position);
        // Ends the block at the next change so that it lands on its exact sample. With blocks of
        // 512 and a change at 700, the second block is 188 long. The loop above has used up what
        // was due, so the difference is at least 1.
        if (nextChange < changes.size())
            size = std::min(size, changes[nextChange].sample - position);
        // A block holds one tempo: it ends where the next tempo change starts.
        const double nextTempo = settings.tempo.nextChangeAfter(static_cast<double>(position) / rate);
        // A negative time means no further tempo change. Rounding can put the change on the
        // current sample; the minimum of 1 keeps the loop moving.
        if (nextTempo >= 0.0)
            size = std::min(size, std::max<juce::int64>(1, std::llround(nextTempo * rate) - position));

        midiBlock.clear();
        // Takes the events before the end of this block; those at or after the end of the render
        // are never sent.
        while (nextEvent < events.size() && events[nextEvent].sample < position + size) {
            // Offsets count from the block's start: at 48000 Hz an event at 0.5 s is sample 24000,
            // or offset 448 in a block starting at 23552. Events timed before zero play at offset
            // 0.
            const auto offset = std::max<juce::int64>(0, events[nextEvent].sample - position);
            midiBlock.addEvent(*events[nextEvent].message, static_cast<int>(offset));
            ++nextEvent;
        }

        const int n = static_cast<int>(size);
        // The last argument keeps the allocated memory, as a block is never larger than the size
        // first reserved.
        block.setSize(channels, n, false, false, true);
        // Wipes the previous block's output, which would otherwise be fed back as input.
        block.clear();
        playHead.setSamplePosition(position);
        const auto started = std::chrono::steady_clock::now();
        instance->processBlock(block, midiBlock);
        // Measures the plug-in's processing alone, without the parameter changes, MIDI gathering
        // or copying around it.
        busy += std::chrono::steady_clock::now() - started;

        for (int c = 0; c < outputs; ++c) {
            const Sample* from = block.getReadPointer(c);
            double* to = result.audio.getWritePointer(c, static_cast<int>(position));
            for (int i = 0; i < n; ++i)
                to[i] = static_cast<double>(from[i]);
        }
        position += size;
        ++result.blocks;
    }
    result.renderSeconds = std::chrono::duration<double>(busy).count();
}

juce::MemoryBlock HostSession::saveState() const {
    if (!instance)
        throw HostError("no plug-in loaded");
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state;
}

// The state is checked before it reaches the plug-in, so a refused one changes nothing.
void HostSession::restoreState(const juce::MemoryBlock& state) {
    if (!instance)
        throw HostError("no plug-in loaded");
    // JUCE's VST3 host ignores what it cannot parse; say so instead of restoring nothing.
    if (description.pluginFormatName == "VST3") {
        // Yields null when the data is not XML in JUCE's binary wrapping, so an empty or foreign
        // file ends in the error below.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        if (!xml || !xml->hasTagName("VST3PluginState"))
            throw HostError("not a VST3 plug-in state saved by this host");
    }
    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

void HostSession::saveStateToFile(const std::string& path) const {
    const auto state = saveState();
    const juce::File file = resolvePath(path);
    if (!file.replaceWithData(state.getData(), state.getSize()))
        throw HostError("cannot write the state file " + path);
}

void HostSession::restoreStateFromFile(const std::string& path) {
    const juce::File file = resolvePath(path);
    juce::MemoryBlock state;
    // The file is read whole before restoreState() sees it, so a read error leaves the plug-in
    // untouched.
    if (!file.existsAsFile() || !file.loadFileAsData(state))
        throw HostError("cannot read the state file " + path);
    restoreState(state);
}

// Runs the message loop for the given time on the calling thread. If no MessageManager exists it
// returns at once, without waiting and without creating one.
void HostSession::pumpMessages(int milliseconds) {
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil(milliseconds);
}

} // namespace zorv::testhost
