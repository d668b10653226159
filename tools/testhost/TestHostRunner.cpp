/*
 * Carries out one test host command, from parsed options to exit status. Output paths, score and
 * audio to prepend are dealt with first; then the plug-in is loaded and described, a state
 * restored if asked, and either a screenshot taken or the score rendered, with saving the state
 * last. Steps report failure by throwing, and runTestHost turns a std::exception into one line on
 * err and status 1, so a failed step skips those after it. Results go to out, warnings and errors
 * to err.
 */
#include "tools/testhost/TestHostRunner.h"

#include <fmt/core.h>

#include <cmath>
#include <exception>

#include "tools/testhost/AudioFiles.h"
#include "tools/testhost/DataPackCheck.h"
#include "tools/testhost/OutputPaths.h"
#include "tools/testhost/PluginEditorWindow.h"

namespace zorv::testhost {

namespace {

// A gain of 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero has no logarithm, so it is mapped to minus
// infinity explicitly, which decibelText then spells out.
double decibels(double gain) { return gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity(); }

std::string decibelText(double gain) {
    const double db = decibels(gain);
    return std::isfinite(db) ? fmt::format("{:.2f} dBFS", db) : std::string("-inf dBFS");
}

void printInfo(std::FILE* out, const PluginInfo& i, std::size_t automatable) {
    fmt::print(out, "plug-in: {}\n", i.name);
    fmt::print(out, "vendor: {}\n", i.vendor);
    fmt::print(out, "version: {}\n", i.version);
    fmt::print(out, "category: {}\n", i.category);
    fmt::print(out, "format: {}\n", i.format);
    fmt::print(out, "bundle: {}\n", i.identifier);
    fmt::print(out, "instrument: {}\n", i.isInstrument ? "yes" : "no");
    fmt::print(out, "channels: {} in, {} out\n", i.inputChannels, i.outputChannels);
    fmt::print(out, "midi input: {}\n", i.acceptsMidi ? "yes" : "no");
    fmt::print(out, "double precision: {}\n", i.supportsDoublePrecision ? "yes" : "no");
    fmt::print(out, "parameters: {} ({} automatable)\n", i.numParameters, automatable);
}

void printParameters(std::FILE* out, const std::vector<ParameterInfo>& list) {
    for (const auto& p : list)
        fmt::print(out, "  [{}] id={} name=\"{}\" value={:.6g} text=\"{}\"{}{}\n", p.index, p.id, p.name,
                   p.value, p.text, p.label.empty() ? "" : fmt::format(" unit=\"{}\"", p.label),
                   p.automatable ? "" : " (not automatable)");
}

// An empty path means the output was not asked for, so only the paths in use are checked.
void checkOutputPaths(const TestHostOptions& o) {
    if (!o.outputPath.empty())
        checkOutputPath("--out", o.outputPath);
    if (!o.saveStatePath.empty())
        checkOutputPath("--save-state", o.saveStatePath);
    if (!o.screenshotPath.empty())
        checkOutputPath("--screenshot", o.screenshotPath);
}

// Throws on the first note, file or parameter change the score rejects. The order of adding
// matters for ties: the score sorts stably, so at equal times a note-on from the options stays
// ahead of one from a file.
RenderScore scoreOf(const TestHostOptions& o) {
    RenderScore score;
    for (const auto& n : o.notes)
        score.addNote(n);
    for (const auto& f : o.midiFiles)
        score.addMidiFile(f);
    for (const auto& c : o.parameterChanges)
        score.addParameterChange(c);
    return score;
}

// `prepended` is read only when a prepend path is set; otherwise it may be empty. The duration,
// levels and render time printed here describe the render alone, even when the file written also
// holds the prepended audio.
void renderAndWrite(HostSession& session, const RenderScore& score, const TestHostOptions& o,
                    const AudioFileData& prepended, std::FILE* out, std::FILE* err) {
    const auto& s = o.settings;
    const RenderResult r = session.render(score, s);
    fmt::print(out, "rendered: {:.3f} s at {:g} Hz, {} channels, {} blocks ({} up to {} samples), {} precision{}\n",
               r.seconds(), s.sampleRate, r.audio.getNumChannels(), r.blocks,
               s.varyBlockSizes ? fmt::format("varied, seed {},", s.blockSeed) : std::string("fixed,"), s.blockSize,
               s.doublePrecision ? "double" : "single", s.offline ? ", offline" : "");
    if (!o.outputPath.empty()) {
        if (o.prependPath.empty())
            writeWav(o.outputPath, r.audio, s.sampleRate, o.bits);
        else
            writeWav(o.outputPath, joinAudio(prepended, r.audio, s.sampleRate), s.sampleRate, o.bits);
        fmt::print(out, "file: {} ({})\n", o.outputPath,
                   o.bits == 32 ? "32-bit float WAV" : fmt::format("{}-bit WAV", o.bits));
    }
    fmt::print(out, "duration: {:.6f} s\n", r.seconds());
    printLevels(r, out, err);
    fmt::print(out, "render time: {:.6f} s, real-time factor {:.6f}\n", r.renderSeconds, r.realTimeFactor());
}

} // namespace

void printLevels(const RenderResult& r, std::FILE* out, std::FILE* err) {
    // NaN or infinite output is a fault of the plug-in: it is reported as such, never hidden in
    // a peak of 0 (NaN compares false with everything) or an infinite rms.
    if (const auto bad = r.nonFinite(); bad.count > 0) {
        // The guard avoids dividing by a sample rate of 0; the time is then given as 0.
        const std::string where =
            fmt::format("{} non-finite samples, the first at {:.6f} s on channel {}", bad.count,
                        r.sampleRate > 0 ? bad.firstSample / r.sampleRate : 0.0, bad.firstChannel);
        fmt::print(out, "non-finite output: {}\n", where);
        fmt::print(out, "peak: non-finite (finite samples up to {:.6f})\n", r.peak());
        fmt::print(out, "rms: non-finite\n");
        fmt::print(err, "zorv-testhost: the plug-in produced non-finite output ({})\n", where);
        // Leaves out the ordinary level lines. Nothing is thrown, so non-finite output alone does
        // not change the exit status.
        return;
    }
    fmt::print(out, "peak: {:.6f} ({})\n", r.peak(), decibelText(r.peak()));
    fmt::print(out, "rms: {:.6f} ({})\n", r.rms(), decibelText(r.rms()));
}

int runTestHost(const TestHostOptions& o, std::FILE* out, std::FILE* err) {
    try {
        // Everything that can be found wrong without the plug-in is found before it loads.
        checkOutputPaths(o);
        // A screenshot takes the place of a render, and an info-only run does neither unless a
        // screenshot is asked for. Without a render the score stays empty and no MIDI or audio
        // file is read.
        const bool renders = o.screenshotPath.empty() && !o.infoOnly;
        const RenderScore score = renders ? scoreOf(o) : RenderScore{};
        const AudioFileData prepended = renders && !o.prependPath.empty() ? readAudioFile(o.prependPath) : AudioFileData{};
        if (!o.screenshotPath.empty())
            requireXDisplay();

        HostSession session;
        session.load(o.bundle, o.pluginName);
        // The automatable parameters serve both the count in the description and the default
        // listing; the session is asked again only when all parameters are to be listed.
        const auto automatable = session.parameters(false);
        printInfo(out, session.info(), automatable.size());
        if (const std::string warning = missingDataPackWarning(session.info()); !warning.empty())
            fmt::print(err, "zorv-testhost: {}\n", warning);
        if (o.listParameters)
            printParameters(out, o.allParameters ? session.parameters(true) : automatable);

        // Comes after the listing, so the values printed there are those from before the restore,
        // and before the screenshot or render, so that these work with the restored state.
        if (!o.restoreStatePath.empty()) {
            session.restoreStateFromFile(o.restoreStatePath);
            fmt::print(out, "state restored: {}\n", o.restoreStatePath);
        }

        if (!o.screenshotPath.empty()) {
            // Declared after the session, so if the wait throws, the window is destroyed, and the
            // editor closed, while the plug-in still exists.
            PluginEditorWindow window(*session.plugin());
            const juce::Image shown = window.waitUntilPainted(o.screenshotTimeout);
            window.close();
            writePng(shown, o.screenshotPath);
            fmt::print(out, "screenshot: {} ({} x {})\n", o.screenshotPath, shown.getWidth(), shown.getHeight());
        } else if (renders) {
            renderAndWrite(session, score, o, prepended, out, err);
        }

        // Saved after the render or screenshot, so the file holds the state the plug-in has once
        // that is done. It runs for info-only commands too.
        if (!o.saveStatePath.empty()) {
            session.saveStateToFile(o.saveStatePath);
            fmt::print(out, "state saved: {}\n", o.saveStatePath);
        }
        return 0;
    } catch (const std::exception& e) {
        fmt::print(err, "zorv-testhost: {}\n", e.what());
        return 1;
    }
}

} // namespace zorv::testhost
