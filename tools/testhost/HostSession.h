#pragma once
// Hosts one VST3 plug-in in-process, headless: load a bundle, read its identity and
// parameters, render a score into memory, save and restore its state.
//
// Threading: a HostSession lives on the thread that owns JUCE's MessageManager (the thread
// that made the juce::ScopedJuceInitialiser_GUI; in tests, the test's main thread). Every
// member runs on that thread; render() calls the plug-in's processing from it as well, in
// place of a host's audio thread, so the plug-in never sees two threads at once. Creating a
// plug-in instance from another thread while this one pumps no messages deadlocks.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/testhost/RenderScore.h"
#include "tools/testhost/TempoMap.h"

namespace zorv::testhost {

// Every failure of a HostSession (bundle not loadable, unknown parameter, state rejected...).
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PluginInfo {
    std::string name;
    std::string vendor;
    std::string version;
    std::string category;
    std::string format;     // "VST3"
    std::string identifier; // the bundle path the plug-in was loaded from
    bool isInstrument = false;
    int inputChannels = 0;
    int outputChannels = 0;
    bool acceptsMidi = false;
    bool supportsDoublePrecision = false;
    int numParameters = 0;
};

struct ParameterInfo {
    int index = 0;
    std::string id;   // the plug-in's parameter id (for a VST3: its number, as text)
    std::string name;
    float value = 0.0f; // normalised
    std::string text;   // the plug-in's display text of the value
    std::string label;  // unit
    bool automatable = false;
};

struct RenderSettings {
    double sampleRate = 44100.0;
    int blockSize = 512;         // the largest block; every block has this size unless varied
    bool varyBlockSizes = false; // pseudo-random sizes in [1, blockSize] from blockSeed
    std::uint32_t blockSeed = 1;
    bool doublePrecision = false;
    bool offline = false;        // tell the plug-in it renders offline (non-real-time)
    double lengthSeconds = 0.0;  // > 0: exact length; otherwise the score's end + tailSeconds
    double tailSeconds = 1.0;
    TempoMap tempo;              // the transport's tempo (120 BPM unless set) and its changes
};

struct RenderResult {
    juce::AudioBuffer<double> audio; // every output channel of the plug-in, whole render
    double sampleRate = 0.0;
    int blocks = 0;
    double renderSeconds = 0.0;      // wall-clock time spent in the plug-in's processing
    double seconds() const { return sampleRate > 0 ? audio.getNumSamples() / sampleRate : 0.0; }
    double peak() const;             // largest absolute finite sample of any channel
    double rms() const;              // over all channels and samples (non-finite ones count as 0)
    // Samples that are NaN or infinite: how many, and the earliest (sample index, channel).
    struct NonFinite {
        std::int64_t count = 0;
        int firstSample = -1;
        int firstChannel = -1;
    };
    NonFinite nonFinite() const;
    double realTimeFactor() const { return seconds() > 0 ? renderSeconds / seconds() : 0.0; }
};

class HostSession {
public:
    HostSession();
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Loads the first plug-in of a .vst3 bundle (or the one called pluginName). Replaces a
    // plug-in loaded before. Throws HostError.
    void load(const std::string& bundlePath, const std::string& pluginName = {});
    bool isLoaded() const { return instance != nullptr; }
    void unload();

    PluginInfo info() const;
    // Automatable parameters only, unless all is set (a JUCE VST3 also exposes 2,080 hidden
    // "MIDI CC" parameters).
    std::vector<ParameterInfo> parameters(bool all = false) const;
    // By id first, then by exact name, then by name ignoring case. nullptr when not found.
    juce::AudioProcessorParameter* findParameter(const std::string& idOrName) const;
    // Sets a parameter now (reaches the processor with the next processed block). Throws.
    void setParameter(const std::string& idOrName, float normalisedValue);
    void setParameterText(const std::string& idOrName, const std::string& text);
    float parameterValue(const std::string& idOrName) const;

    // Activates the plug-in for processing (precision, offline flag, sample rate, block size),
    // as a host does before playback; release() deactivates it. render() does both itself;
    // these are for checks on an active plug-in (a state restored while it is active...).
    void prepare(const RenderSettings& settings);
    void release();
    bool isPrepared() const { return prepared; }

    // Prepares the plug-in with the settings, plays the score and returns the audio. Each
    // call prepares again, so every render starts from a freshly activated plug-in; the
    // plug-in's state (parameters, its own data) carries over. Parameter changes inside the
    // render take effect at their exact sample: the block is cut there. Throws HostError.
    RenderResult render(const RenderScore& score, const RenderSettings& settings);

    // The plug-in's whole state as the host saves it (for a VST3: component and controller).
    juce::MemoryBlock saveState() const;
    void restoreState(const juce::MemoryBlock& state);
    void saveStateToFile(const std::string& path) const;
    void restoreStateFromFile(const std::string& path);

    // Runs JUCE's message loop on this thread for a while, so that asynchronous work of the
    // host and the plug-in (timers, async updates) happens. Returns at once when no
    // MessageManager exists.
    static void pumpMessages(int milliseconds);
    // How long a render lets the message loop run after activating the plug-in: the factory
    // preset's wavetables take a few hundred milliseconds on a loaded two-processor machine.
    static constexpr int kSettleMilliseconds = 1000;

    juce::AudioPluginInstance* plugin() const { return instance.get(); }

private:
    juce::AudioProcessorParameter& requireParameter(const std::string& idOrName) const;
    template <typename Sample>
    void renderWith(const RenderScore& score, const RenderSettings& settings, RenderResult& result);

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool prepared = false;
};

} // namespace zorv::testhost
