/*
 * Turns the command-line words into an options structure, or into one error message. A single pass
 * over the words matches each option, takes its value from the next word where it needs one, and
 * checks its range at once; small parsers handle the colon-separated and NAME=VALUE forms. Checks
 * that involve several options wait until the pass is over, since options may come in any order.
 * Bad input travels as std::invalid_argument inside the file and is turned into the result's error
 * text at the end of the parser.
 */
#include "tools/testhost/CommandLine.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace zorv::testhost {

namespace {

// Strict parsing: the whole text must be one number of type T, otherwise the result is empty.
// "12x", an empty text and a value too large for T are all refused, and so is "-1" for an unsigned
// T.
template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    // from_chars does not accept a leading plus sign, so one is dropped first to let "+3" through.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking the end pointer is what catches trailing characters: for "12x" from_chars itself
    // succeeds and stops at the x.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    // from_chars reads "inf" and "nan" as valid floating-point values. Refusing them here lets
    // callers test ranges with plain < and >, which a NaN would slip through.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value))
            return std::nullopt;
    return value;
}

// Keeps empty parts and returns at least one part, so "60:100::1" gives four with the third empty,
// which number() then refuses. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        // With no separator left, find returns npos and substr takes all the rest as the last
        // part.
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// KEY:VELOCITY:START:LENGTH[:CHANNEL]
Note parseNote(std::string_view text) {
    const auto parts = split(text, ':');
    if (parts.size() != 4 && parts.size() != 5)
        throw std::invalid_argument("--note wants KEY:VELOCITY:START:LENGTH[:CHANNEL], got \"" + std::string(text) + "\"");
    Note n;
    const auto key = number<int>(parts[0]);
    const auto velocity = number<int>(parts[1]);
    const auto start = number<double>(parts[2]);
    const auto length = number<double>(parts[3]);
    // Only an absent fifth part means channel 1; one that is present but empty, as in
    // "60:100:0:1:", is reported as not a number.
    const auto channel = parts.size() == 5 ? number<int>(parts[4]) : std::optional<int>(1);
    if (!key || !velocity || !start || !length || !channel)
        throw std::invalid_argument("--note has a value that is not a number: \"" + std::string(text) + "\"");
    n.key = *key;
    n.velocity = *velocity;
    n.start = *start;
    n.length = *length;
    n.channel = *channel;
    // This score is thrown away afterwards; the note reaches the options through the return value.
    RenderScore check; // the same range checks as when rendering, but now
    check.addNote(n);
    return n;
}

// ID_OR_NAME=VALUE[@TIME]; the name may itself hold '=' or '@': the value is after the last
// '=' and the time after the last '@' that follows it.
ParameterChange parseParameter(std::string_view text, bool isText, const char* option) {
    // For "A=B=0.5@2" the last '=' splits off the name "A=B", and the '@' then leaves the value
    // 0.5 and the time 2. A position of 0 would mean an empty name.
    const auto eq = text.rfind('=');
    if (eq == std::string_view::npos || eq == 0)
        throw std::invalid_argument(std::string(option) + " wants ID_OR_NAME=VALUE[@SECONDS], got \"" + std::string(text) + "\"");
    ParameterChange c;
    c.parameter = std::string(text.substr(0, eq));
    std::string_view value = text.substr(eq + 1);
    // The search covers only the part after the '=', so an '@' in the name is never taken for a
    // time. Without an '@' the time keeps the default of ParameterChange.
    const auto at = value.rfind('@');
    if (at != std::string_view::npos) {
        // Whatever follows the last '@' must be a time, in the text form too: "Mode=A@B" is
        // refused rather than read as the text "A@B".
        const auto time = number<double>(value.substr(at + 1));
        if (!time || *time < 0)
            throw std::invalid_argument(std::string(option) + " has a bad time in \"" + std::string(text) + "\"");
        c.time = *time;
        value = value.substr(0, at);
    }
    c.isText = isText;
    // Display text is stored unparsed and may be empty; only the numeric form is checked against
    // 0..1 here.
    if (isText) {
        c.text = std::string(value);
    } else {
        const auto v = number<float>(value);
        if (!v || *v < 0.0f || *v > 1.0f)
            throw std::invalid_argument(std::string(option) + " wants a normalised value (0..1) in \"" + std::string(text) + "\"");
        c.value = *v;
    }
    return c;
}

} // namespace

// The option names, defaults and limits are repeated here by hand, so a change in parseCommandLine
// needs the same change in this text.
std::string usageText() {
    return R"(usage: zorv-testhost BUNDLE.vst3 [options]

Loads a VST3 plug-in headlessly, prints what it is, plays notes or a MIDI file through it and
writes what it renders.

  --info                        print the plug-in's identity and stop (no render)
  --params | --all-params       list its automatable (or all) parameters
  --plugin NAME                 the plug-in to load when the bundle holds several
  --rate HZ                     sample rate (default 44100)
  --block N                     block size (default 512)
  --vary-blocks SEED            vary block sizes pseudo-randomly in 1..N (repeatable by SEED)
  --double                      process in double precision
  --offline                     tell the plug-in it renders offline
  --note KEY:VEL:START:LEN[:CH] play a note (times in seconds, channel 1-16); repeatable
  --midi FILE                   play a standard MIDI file (all tracks; format 2: one after
                                another); repeatable
  --param ID_OR_NAME=VALUE[@T]  set a parameter to a normalised value (0..1) at T seconds
                                (default 0), sample-accurately; repeatable
  --param-text ID_OR_NAME=TEXT[@T]  the same, from the parameter's display text
  --tempo BPM                   the host's tempo (1-999, default 120), for tempo-synced sounds
  --tempo-at SECONDS:BPM        change the tempo at that time; repeatable
  --length SECONDS              render exactly this long
  --tail SECONDS                else render until the last event (or a MIDI file's end, its
                                last End of Track) plus this (default 1)
  --out FILE.wav                write the rendered audio (into a folder that exists)
  --prepend FILE                start --out with this audio file (same rate), then the render
  --bits 16|24|32               WAV sample format (default 32 = float)
  --restore-state FILE          restore a state saved by --save-state before rendering
  --save-state FILE             save the plug-in's state after rendering
  --screenshot FILE.png         open the plug-in's editor in a window on the X display, wait
                                until it is painted, write the window's pixels as a PNG and
                                stop (no render; after --restore-state). Without a display:
                                xvfb-run -a -s "-screen 0 1280x1024x24" zorv-testhost ...
  --screenshot-timeout SECONDS  how long to wait for the painted editor (default 30)
  --help                        this text

Only --screenshot uses the X display; every other command hides it from the plug-in.

Exit status: 0 success, 1 the plug-in or a file failed, 2 bad command line.
)";
}

// Expects the arguments without the program name, because the first word that is not an option
// becomes the bundle. An option that sets a single field may be repeated and the last one wins,
// while notes, MIDI files and parameter changes are collected in the order given.
CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
    CommandLineResult result;
    auto& o = result.options;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Advancing i here makes the loop skip the word just taken. That word is used whatever
            // it looks like, so "--tail -5" reaches the range check instead of being seen as an
            // unknown option. The reference a stays on the option's own word, which keeps the
            // messages right.
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size())
                    throw std::invalid_argument(a + " needs a value");
                return args[++i];
            };
            // The first argument only carries the wanted type, as in int{} or double{}; its value
            // is not used. The second completes the error message.
            auto numberOf = [&](auto type, const char* what) {
                using T = decltype(type);
                const std::string& v = value();
                const auto n = number<T>(v);
                if (!n)
                    throw std::invalid_argument(a + " wants " + what + ", got \"" + v + "\"");
                return *n;
            };
            if (a == "--help" || a == "-h") {
                o.help = true;
            } else if (a == "--info") {
                o.infoOnly = true;
            } else if (a == "--params") {
                o.listParameters = true;
            } else if (a == "--all-params") {
                // Listing all parameters implies listing, so this option works without --params.
                o.listParameters = o.allParameters = true;
            } else if (a == "--plugin") {
                o.pluginName = value();
            } else if (a == "--rate") {
                o.settings.sampleRate = numberOf(double{}, "a sample rate in Hz");
                if (o.settings.sampleRate < 8000 || o.settings.sampleRate > 768000)
                    throw std::invalid_argument("--rate must be 8000-768000");
            } else if (a == "--block") {
                o.settings.blockSize = numberOf(int{}, "a block size");
                if (o.settings.blockSize < 1 || o.settings.blockSize > 65536)
                    throw std::invalid_argument("--block must be 1-65536");
            } else if (a == "--vary-blocks") {
                o.settings.varyBlockSizes = true;
                // As the type is an unsigned 32-bit number, 4294967295 is the largest seed; a
                // negative or fractional one is refused.
                o.settings.blockSeed = numberOf(std::uint32_t{}, "a seed (a whole number)");
            } else if (a == "--double") {
                o.settings.doublePrecision = true;
            } else if (a == "--offline") {
                o.settings.offline = true;
            } else if (a == "--note") {
                o.notes.push_back(parseNote(value()));
            } else if (a == "--midi") {
                o.midiFiles.push_back(value());
            } else if (a == "--param") {
                o.parameterChanges.push_back(parseParameter(value(), false, "--param"));
            } else if (a == "--param-text") {
                // Both parameter options append to the same list, so their relative order on the
                // command line is kept.
                o.parameterChanges.push_back(parseParameter(value(), true, "--param-text"));
            } else if (a == "--tempo") {
                const double bpm = numberOf(double{}, "a tempo in BPM");
                // The limits come from TempoMap, but the message spells them out and must follow
                // if they change.
                if (bpm < TempoMap::kMinBpm || bpm > TempoMap::kMaxBpm)
                    throw std::invalid_argument("--tempo must be 1-999 BPM");
                o.settings.tempo.setInitialBpm(bpm);
            } else if (a == "--tempo-at") {
                const std::string& v = value();
                const auto parts = split(v, ':');
                // The size is tested before either part is indexed. A wrong number of parts and a
                // part that is not a number both end up empty, and so share one message.
                const auto at = parts.size() == 2 ? number<double>(parts[0]) : std::nullopt;
                const auto bpm = parts.size() == 2 ? number<double>(parts[1]) : std::nullopt;
                if (!at || !bpm)
                    throw std::invalid_argument("--tempo-at wants SECONDS:BPM, got \"" + v + "\"");
                if (*at < 0.0 || *bpm < TempoMap::kMinBpm || *bpm > TempoMap::kMaxBpm)
                    throw std::invalid_argument("--tempo-at wants a time of 0 s or more and a tempo of 1-999 BPM");
                // Changes are handed over in command-line order; nothing here sorts them by time.
                o.settings.tempo.addChange(*at, *bpm);
            } else if (a == "--length") {
                o.settings.lengthSeconds = numberOf(double{}, "seconds");
                if (o.settings.lengthSeconds <= 0 || o.settings.lengthSeconds > 3600)
                    throw std::invalid_argument("--length must be more than 0 and at most 3600 s");
            } else if (a == "--tail") {
                o.settings.tailSeconds = numberOf(double{}, "seconds");
                if (o.settings.tailSeconds < 0 || o.settings.tailSeconds > 3600)
                    throw std::invalid_argument("--tail must be 0-3600 s");
            } else if (a == "--out") {
                o.outputPath = value();
            } else if (a == "--prepend") {
                o.prependPath = value();
            } else if (a == "--bits") {
                o.bits = numberOf(int{}, "16, 24 or 32");
                if (o.bits != 16 && o.bits != 24 && o.bits != 32)
                    throw std::invalid_argument("--bits must be 16, 24 or 32");
            } else if (a == "--restore-state") {
                o.restoreStatePath = value();
            } else if (a == "--save-state") {
                o.saveStatePath = value();
            } else if (a == "--screenshot") {
                o.screenshotPath = value();
            } else if (a == "--screenshot-timeout") {
                o.screenshotTimeout = numberOf(double{}, "seconds");
                if (o.screenshotTimeout <= 0 || o.screenshotTimeout > 3600)
                    throw std::invalid_argument("--screenshot-timeout must be more than 0 and at most 3600 s");
            } else if (!a.empty() && a[0] == '-') {
                // Reached only when no known option matched, so a misspelled option is reported
                // rather than taken for the bundle. A bundle whose name starts with '-' has to be
                // written with a folder, such as "./-name".
                throw std::invalid_argument("unknown option " + a);
            } else if (o.bundle.empty()) {
                // An empty argument also lands here and leaves the bundle empty, which the check
                // after the loop reports as missing.
                o.bundle = a;
            } else {
                throw std::invalid_argument("only one plug-in bundle can be given (got \"" + o.bundle + "\" and \"" + a + "\")");
            }
        }
        // Help needs no bundle, but it does not excuse other mistakes: "--help --bits 8" still
        // ends in an error.
        if (!o.help && o.bundle.empty())
            throw std::invalid_argument("no plug-in bundle given");
        if (!o.prependPath.empty() && o.outputPath.empty())
            throw std::invalid_argument("--prepend needs --out");
        // Parameter changes and a restored state are still allowed with a screenshot.
        if (!o.screenshotPath.empty() && (!o.outputPath.empty() || !o.notes.empty() || !o.midiFiles.empty()))
            throw std::invalid_argument("--screenshot renders nothing: it cannot go with --out, --note or --midi");
    } catch (const std::invalid_argument& e) {
        // The options filled in before the error stay in the result, so a caller has to look at ok
        // before using them. Exceptions of other types pass through to the caller.
        result.error = e.what();
        return result;
    }
    // Set last, once each word and the combined checks have passed.
    result.ok = true;
    return result;
}

} // namespace zorv::testhost
