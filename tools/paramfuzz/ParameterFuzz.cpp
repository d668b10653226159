/*
 * Stress-tests a plug-in by using it from three threads at once. For each instance fuzzInstance
 * loads and prepares a session, then an AudioThread processes blocks, a test thread runs
 * fuzzParameters, and the calling thread changes parameters, pumps messages and toggles the
 * editor. The test thread sets the length of the run: its done flag ends the main loop, after
 * which the editor closes, audio stops and the session is released, in that order. Nothing judges
 * the values read back; a run fails through an exception or a crash. runParameterFuzz repeats this
 * per instance with consecutive seeds.
 */
#include "tools/paramfuzz/ParameterFuzz.h"

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <random>
#include <thread>

#include "tools/testhost/HostSession.h"
#include "tools/testhost/PluginEditorWindow.h"
#include "tools/testhost/XWindows.h"

namespace zorv::paramfuzz {

namespace {

using testhost::HostError;
using testhost::HostSession;

// Accepts the text only if the whole of it is a number within low to high: "12x" fails because
// only two of its three characters are used. Text without digits, or too large for a long long,
// makes stoll throw and also counts as failure. value is left unchanged on failure.
bool readInt(const std::string& text, int low, int high, int& value) {
    try {
        size_t used = 0;
        const long long parsed = std::stoll(text, &used);
        if (used != text.size() || parsed < low || parsed > high)
            return false;
        value = static_cast<int>(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The host's audio thread: blocks of the prepared size at the sample rate's pace, a note
// starting every eighth block and ending four blocks later, until stopped.
class AudioThread {
public:
    // Processing starts as soon as the object is constructed, so the plug-in must be prepared
    // before and must outlive it.
    AudioThread(juce::AudioPluginInstance& plugin, const FuzzOptions& options)
        : plugin(plugin), blockSize(options.blockSize),
          blockTime(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(options.blockSize / options.sampleRate))),
          thread([this] { run(); }) {}
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // May be called twice: fuzzInstance calls it to get a final block count, and the destructor
    // calls it again. The destructor's call also covers leaving by an exception, since destroying
    // a thread that is still joinable ends the program.
    void stop() {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }
    int blocks() const { return processed.load(); }

private:
    void run() {
        // processBlock takes its input from and puts its output into the same buffer, so the
        // buffer needs the larger of the two channel counts.
        const int channels = std::max(1, std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()));
        juce::AudioBuffer<float> buffer(channels, blockSize);
        juce::MidiBuffer midi;
        // Room is reserved up front so that adding a note need not allocate between blocks.
        midi.ensureSize(1024);
        // Deadlines advance from the previous deadline, not from the current time, so delays do
        // not add up. After a slow block the thread runs without sleeping until it has caught up.
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; !stopping.load(); ++block) {
            buffer.clear();
            midi.clear();
            // The key stays the same for eight blocks, so the note-off in block 4 matches the
            // note-on in block 0. Blocks 8 to 15 use key 49, and after key 71 it starts again at
            // 48.
            const int key = 48 + (block / 8) % 24;
            if (block % 8 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 0);
            if (block % 8 == 4)
                midi.addEvent(juce::MidiMessage::noteOff(1, key), blockSize / 2);
            plugin.processBlock(buffer, midi);
            // Stored after processBlock returns, so blocks() counts finished blocks only.
            processed.store(block + 1);
            next += blockTime;
            std::this_thread::sleep_until(next);
        }
    }

    juce::AudioPluginInstance& plugin;
    const int blockSize;
    const std::chrono::steady_clock::duration blockTime;
    std::atomic<bool> stopping{false};
    std::atomic<int> processed{0};
    std::thread thread; // last: starts when everything above is set
};

// The parameters a validator fuzzes: the automatable ones but the bypass switch.
std::vector<juce::AudioProcessorParameter*> fuzzedParameters(juce::AudioPluginInstance& plugin) {
    // The pointers belong to the plug-in and must not be used once it is unloaded.
    std::vector<juce::AudioProcessorParameter*> fuzzed;
    for (auto* parameter : plugin.getParameters())
        if (parameter->isAutomatable() && parameter != plugin.getBypassParameter())
            fuzzed.push_back(parameter);
    return fuzzed;
}

// The validator's fuzz, on its test thread: random values, each read back with its text and the
// value of that text. Returns the number of values set.
int fuzzParameters(const std::vector<juce::AudioProcessorParameter*>& fuzzed, const FuzzOptions& options,
                   std::uint32_t seed) {
    // The generator is local and its draws follow a fixed order, so the same seed and parameter
    // list give the same values. With 100 parameters, 50 passes and 5 rounds, 25,000 values are
    // set.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int set = 0;
    for (int pass = 0; pass < options.passes; ++pass) {
        for (auto* parameter : fuzzed) {
            for (int round = 0; round < options.rounds; ++round) {
                const float value = unit(random);
                // setValue changes the parameter without telling the host's listeners, unlike
                // setValueNotifyingHost on the main thread.
                parameter->setValue(value);
                (void)parameter->getValue();
                // The text is asked for the value just drawn, not for the one read back, because
                // the main thread may have changed the parameter in between.
                const juce::String text = parameter->getText(value, 1024);
                (void)parameter->getValueForText(text);
                ++set;
            }
        }
    }
    return set;
}

// valuesSet is written by the test thread and may be read only after that thread has been joined.
struct InstanceReport {
    int valuesSet = 0;
    int blocks = 0;
    int editorOpenings = 0;
};

// One instance: created, fuzzed while the main thread pumps messages and opens and closes the
// editor, released and destroyed.
InstanceReport fuzzInstance(const FuzzOptions& options, std::uint32_t seed, bool editor) {
    InstanceReport report;
    // A fresh session per instance, so loading and unloading are exercised each time as well.
    HostSession session;
    session.load(options.bundle);
    testhost::RenderSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    session.prepare(settings);
    juce::AudioPluginInstance& plugin = *session.plugin();
    const std::vector<juce::AudioProcessorParameter*> fuzzed = fuzzedParameters(plugin);
    {
        // The inner scope makes sure the audio thread has ended before the session is released
        // below, even if release were reached without the explicit stop.
        AudioThread audio(plugin, options);
        std::atomic<bool> done{false};
        // Written by the test thread and read after its join, which is why it needs no lock.
        std::exception_ptr failure;
        std::thread test([&] {
            try {
                report.valuesSet = fuzzParameters(fuzzed, options, seed);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is carried
                // over to the main thread. done is set after the catch, so the main loop ends in
                // this case too.
                failure = std::current_exception();
            }
            done.store(true);
        });
        // The message thread: the host's own parameter changes (its UI, as a validator's
        // parameter thread-safety test makes them: on the message thread they go straight to the
        // edit controller), the message loop, and the editor opened and closed.
        std::mt19937 mainRandom(seed ^ 0x9e3779b9u);
        // This distribution and mainRandom serve the main thread alone; fuzzParameters has its own
        // pair, as a generator shared between threads would be a data race.
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::unique_ptr<testhost::PluginEditorWindow> window;
        // The editor first opens on the third turn of the loop.
        int untilToggle = 3;
        for (size_t step = 0; !done.load(); ++step) {
            // Walks through the parameters in turn, one per loop step. The check for an empty list
            // also keeps the modulo from dividing by zero.
            if (!fuzzed.empty())
                fuzzed[step % fuzzed.size()]->setValueNotifyingHost(unit(mainRandom));
            HostSession::pumpMessages(10);
            if (!editor || --untilToggle > 0)
                continue;
            // The next toggle comes 2 to 8 turns later, so the editor's open and closed times vary
            // but follow from the seed.
            untilToggle = 2 + static_cast<int>(mainRandom() % 7);
            if (window) {
                window.reset();
            } else {
                window = std::make_unique<testhost::PluginEditorWindow>(plugin);
                ++report.editorOpenings;
            }
        }
        test.join();
        // The editor has to go before the plug-in it belongs to. It may still be open here,
        // because the loop can end between an opening and the next closing.
        window.reset();
        // The values set last reach the edit controller at the message loop's next turns.
        HostSession::pumpMessages(50);
        // Audio keeps running through the last message turns. stop() joins the thread, so the
        // count read next is final.
        audio.stop();
        report.blocks = audio.blocks();
        if (failure)
            std::rethrow_exception(failure);
    }
    // Blocks must not be processed while the plug-in is being released; the audio thread has ended
    // by now.
    session.release();
    session.unload();
    return report;
}

} // namespace

FuzzCommandLine parseFuzzCommandLine(const std::vector<std::string>& arguments) {
    FuzzCommandLine result;
    FuzzOptions& o = result.options;
    // Returns a copy of result, so callers can write "return fail(...)". Options parsed before the
    // error stay filled in.
    auto fail = [&result](const std::string& why) {
        result.ok = false;
        result.error = why;
        return result;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        int number = 0;
        // Moves on to the next argument only if there is one, so an option at the end fails
        // without reading past the list. The next argument is taken as the value even if it starts
        // with "-": "--passes -5" fails on the range.
        auto value = [&](int low, int high) {
            return hasValue && readInt(arguments[++i], low, high, number);
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--no-editor") {
            o.editor = false;
        } else if (a == "--instances") {
            if (!value(1, 1000))
                return fail("--instances takes a number from 1 to 1000");
            o.instances = number;
        } else if (a == "--passes") {
            if (!value(1, 100000))
                return fail("--passes takes a number from 1 to 100000");
            o.passes = number;
        } else if (a == "--rounds") {
            if (!value(1, 1000))
                return fail("--rounds takes a number from 1 to 1000");
            o.rounds = number;
        } else if (a == "--seed") {
            // 0 is refused because runParameterFuzz takes a seed of 0 to mean one from the clock.
            if (!value(1, 2147483647))
                return fail("--seed takes a number from 1 to 2147483647");
            o.seed = static_cast<std::uint32_t>(number);
        } else if (a == "--block") {
            if (!value(16, 8192))
                return fail("--block takes a number from 16 to 8192");
            o.blockSize = number;
        } else if (a == "--rate") {
            if (!value(22050, 192000))
                return fail("--rate takes a number from 22050 to 192000");
            // Tested after the known options, so what reaches this branch with a leading dash is
            // unknown. A bundle path that begins with a dash has to be given as "./-name".
            o.sampleRate = number;
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (o.bundle.empty()) {
            o.bundle = a;
        } else {
            return fail("one bundle only (" + o.bundle + ", then " + a + ")");
        }
    }
    // Asking for help excuses a missing bundle, but not a wrong option elsewhere on the line.
    if (o.bundle.empty() && !o.help)
        return fail("no bundle given");
    result.ok = true;
    return result;
}

std::string fuzzUsageText() {
    return "usage: zorv-paramfuzz BUNDLE.vst3 [options]\n"
           "\n"
           "Creates the plug-in, sets its automatable parameters to random values from a test thread\n"
           "(each read back with its text and that text's value) while an audio thread processes\n"
           "blocks and the main thread runs the message loop and opens and closes the editor, then\n"
           "destroys it; as many instances as asked, one after another.\n"
           "\n"
           "  --instances N   instances one after another (default 4)\n"
           "  --passes N      passes over the parameters per instance (default 50)\n"
           "  --rounds N      random values per parameter and pass (default 5)\n"
           "  --seed N        the random values' seed (default: from the clock)\n"
           "  --no-editor     never open the editor (without an X display it is never opened)\n"
           "  --rate HZ       sample rate (default 44100)\n"
           "  --block N       block size (default 512)\n";
}

int runParameterFuzz(const FuzzOptions& options, std::FILE* out, std::FILE* err) {
    // The "| 1u" belongs to the clock branch only: it keeps that seed from being 0, while a given
    // seed is used unchanged.
    const std::uint32_t seed =
        options.seed != 0 ? options.seed
                          : static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() %
                                                       2147483647) | 1u;
    const bool editor = options.editor && testhost::hasXDisplay();
    // Printed and flushed before the first instance starts, so the seed is still known if the
    // plug-in crashes the process.
    fmt::print(out, "seed {}, {} instances, editor {}\n", seed, options.instances, editor ? "on" : "off");
    std::fflush(out);
    try {
        for (int i = 0; i < options.instances; ++i) {
            // With seed 7 the third instance uses 9, so "--seed 9 --instances 1" draws that
            // instance's values again.
            const InstanceReport r = fuzzInstance(options, seed + static_cast<std::uint32_t>(i), editor);
            fmt::print(out, "instance {}: {} values set, {} blocks, editor opened {} times\n", i + 1, r.valuesSet,
                       r.blocks, r.editorOpenings);
            std::fflush(out);
        }
    } catch (const std::exception& e) {
        // The first failing instance ends the run, and the instances after it are not started.
        fmt::print(err, "zorv-paramfuzz: {}\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace zorv::paramfuzz
