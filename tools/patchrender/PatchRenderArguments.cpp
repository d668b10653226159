/*
 * Turns the command line into a filled PatchRenderArguments, or into one sentence saying why it
 * cannot. The parser walks the words once and hands each option with its value to a reader, which
 * converts it through range-checked number helpers and answers with a reason text, where empty
 * means accepted. Notes and raw messages both become timed MIDI events in one shared list, in
 * command-line order, which the renderer later sorts by time. Checks that depend on several
 * options, such as the length of the render, wait until every word is read. The same length and
 * limit functions serve the renderer again once the input file's duration is known.
 */
#include "tools/patchrender/PatchRenderArguments.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace zorv::patchrender {

namespace {

// A whole number in [low, high] filling all of `text`.
bool wholeNumberIn(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // An end still at the start means no digits were read, and a character left at the end means
    // trailing text, as in "12x". A number too large for long comes back as the nearest limit of
    // long, so it fails a narrower range without a look at errno. The value is written even when
    // the answer is false.
    return end != text && *end == '\0' && value >= low && value <= high;
}

// A finite number in [low, high] filling all of `text`.
bool numberIn(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    // strtod also reads "inf" and "nan", and turns 1e999 into infinity, so finiteness is tested
    // besides the range.
    return end != text && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// The reason a text is no whole number in [low, high]; empty when it is one.
std::string wholeNumberProblem(const char* text, long low, long high, long& value) {
    if (wholeNumberIn(text, low, high, value))
        return {};
    // The text is read a second time only to choose the message: for a key, "12x" is not a whole
    // number, while "200" is one but lies outside 0..127.
    char* end = nullptr;
    std::strtol(text, &end, 10);
    if (end == text || *end != '\0')
        return "not a whole number (" + std::to_string(low) + ".." + std::to_string(high) + ")";
    return "outside " + std::to_string(low) + ".." + std::to_string(high);
}

// A stream prints 86400 as "86400", where std::to_string would give "86400.000000" in the
// messages.
std::string numberText(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// The reason a text is no finite number in [low, high]; empty when it is one.
std::string numberProblem(const char* text, double low, double high, double& value) {
    if (numberIn(text, low, high, value))
        return {};
    char* end = nullptr;
    const double read = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(read))
        return "not a number (" + numberText(low) + ".." + numberText(high) + ")";
    return "outside " + numberText(low) + ".." + numberText(high);
}

// "key:velocity:start:length": key 0..127, velocity 1..127, start and length in seconds. The
// reason it is not one; empty when the note was added.
std::string parseNote(const char* text, std::vector<TimedMidi>& events) {
    std::string fields[4];
    std::istringstream in(text);
    int n = 0;
    // The count is tested before the read, so a fifth field never lands past the array.
    // "60:100:0:" stops at n = 3, because nothing follows the last colon, and is refused. An empty
    // field in the middle is still counted and is refused by its number check below.
    while (n < 4 && std::getline(in, fields[n], ':'))
        ++n;
    std::string rest;
    if (n != 4 || std::getline(in, rest))
        return "a note is key:velocity:start:length (four fields, e.g. 60:100:0:1)";
    long key = 0;
    long velocity = 0;
    double start = 0.0;
    double length = 0.0;
    if (std::string why = wholeNumberProblem(fields[0].c_str(), 0, 127, key); !why.empty())
        return "the key " + fields[0] + " is " + why;
    if (std::string why = wholeNumberProblem(fields[1].c_str(), 1, 127, velocity); !why.empty())
        return "the velocity " + fields[1] + " is " + why + " (a note-off is the note's end)";
    if (std::string why = numberProblem(fields[2].c_str(), 0.0, 86400.0, start); !why.empty())
        return "the start " + fields[2] + " is " + why + " seconds";
    if (std::string why = numberProblem(fields[3].c_str(), 0.0, 86400.0, length); !why.empty())
        return "the length " + fields[3] + " is " + why + " seconds";
    // The status 0x90 has channel bits 0, which is channel 1. The note 60:100:0:1 becomes 90 3C 64
    // (hexadecimal) at 0 s and 80 3C 00 at 1 s.
    TimedMidi on;
    on.seconds = start;
    on.bytes[0] = 0x90;
    on.bytes[1] = static_cast<uint8_t>(key);
    on.bytes[2] = static_cast<uint8_t>(velocity);
    TimedMidi off = on;
    off.seconds = start + length;
    off.bytes[0] = 0x80;
    off.bytes[2] = 0;
    // The note-on goes in first: the renderer's sort is stable, so a note of length 0 keeps its
    // start ahead of its end. The other way round the note would be left sounding.
    events.push_back(on);
    events.push_back(off);
    return {};
}

// "seconds status data1 data2": a channel message (status 0x80..0xEF, data 0..127), numbers in
// decimal or with 0x in hexadecimal. The reason it is not one; empty when it was added.
std::string parseMidi(const char* text, std::vector<TimedMidi>& events) {
    std::istringstream in(text);
    std::string fields[4];
    std::string rest;
    // Extraction skips blanks, so any run of spaces or tabs separates fields. All four are
    // required, even for a message whose status uses a single data byte.
    for (std::string& field : fields)
        if (!(in >> field))
            return "a message is \"seconds status data1 data2\" (four fields, e.g. \"0.5 0xB0 64 127\")";
    if (in >> rest)
        return "a message is \"seconds status data1 data2\" (four fields, e.g. \"0.5 0xB0 64 127\")";
    TimedMidi event;
    if (std::string why = numberProblem(fields[0].c_str(), 0.0, 86400.0, event.seconds); !why.empty())
        return "the time " + fields[0] + " is " + why + " seconds";
    static const char* const kWhat[3] = {"the status", "data1", "data2"};
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const std::string& field = fields[i + 1];
        // Base 0 takes the base from the prefix: 0x40 and 64 are the same value, but a leading
        // zero means octal, so 010 is 8 and 09 is refused as no number.
        const long value = std::strtol(field.c_str(), &end, 0);
        const long low = i == 0 ? 0x80 : 0;
        const long high = i == 0 ? 0xEF : 127;
        if (end == field.c_str() || *end != '\0')
            return std::string(kWhat[i]) + " " + field + " is not a number";
        if (value < low || value > high)
            return std::string(kWhat[i]) + " " + field + " is outside " +
                   (i == 0 ? "0x80..0xEF (a channel message)" : "0..127");
        event.bytes[i] = static_cast<uint8_t>(value);
    }
    events.push_back(event);
    return {};
}

} // namespace

// The most samples, counted over all channels, that one file can take. The data must fit a 32-bit
// byte size with room left for headers, and the count must fit the int that the renderer passes to
// the writer. At 24 bits that is 4294966271 / 3 = 1431655423 samples, at 16 bits 2147483135. The
// lower bound of one byte keeps the division from being by zero.
uint64_t maxWavSamples(int bits) noexcept {
    constexpr uint64_t kHeaderRoom = 1024;
    return std::min<uint64_t>(INT32_MAX, (UINT32_MAX - kHeaderRoom) / static_cast<uint64_t>(std::max(bits / 8, 1)));
}

// Frames are rounded before the channels multiply them, as the renderer does for its own total.
// The result stays a double because long renders exceed 32 bits. For example, 4 s at 44100 Hz in 2
// channels give 176400 frames and 352800 samples.
double renderSamples(const PatchRenderArguments& arguments, double inputSeconds) noexcept {
    return std::round((std::max(arguments.seconds, inputSeconds) + arguments.tail) * arguments.sampleRate) *
           arguments.channels;
}

// The ranges and defaults are plain text here, so a changed limit in readOptionValue must be
// changed here as well.
const char* patchRenderUsage() {
    return "usage: zorv-patchrender <patch.xml> <out.wav> [--rate R] [--block N] [--seconds S] [--tail S]\n"
           "       [--bits 16|24|32] [--tempo BPM] [--note key:velocity:start:length]...\n"
           "       [--midi \"seconds status data1 data2\"]... [--content-dir DIR] [--input IN.wav]\n"
           "       [--channels N] [--seed N] [--write-dir DIR]\n"
           "       zorv-patchrender --list\n"
           "       zorv-patchrender --describe <Type> [--rate R]\n"
           "       zorv-patchrender --help\n"
           "  --rate R        sample rate, 8000..384000 Hz (44100; an --input file's rate without it)\n"
           "  --block N       block size, 1..8192 frames (512)\n"
           "  --seconds S     playing time, 0..3600 s (4); --tail S adds time for releases and tails (0)\n"
           "  --bits B        16 or 24 (dithered) PCM, or 32 (float, never clips) (24)\n"
           "  --tempo BPM     1..999 (120)\n"
           "  --note          key 0..127, velocity 1..127, start and length in seconds (channel 1)\n"
           "  --midi          a channel message at its time: status 0x80..0xEF, data 0..127\n"
           "  --content-dir   the folder content is read from (the patch's own folder); the library\n"
           "                  folder beside the tool (patches/) is looked in after it\n"
           "  --input F.wav   fed to the patch's inputs; --channels N: 1..8 outputs written (2)\n"
           "  --seed N        0..4294967295: the same seed renders the same file bit for bit\n"
           "  --write-dir DIR the one folder parts may write files into (saved patterns, shapes);\n"
           "                  without it they write nothing\n"
           "exit status: 0 written; 1 a patch, content or output problem (named on standard error);\n"
           "2 wrong arguments\n";
}

namespace {

// Reads one option's value into `arguments`: the reason the value is refused, empty when taken.
// `known` is cleared for an option the tool does not have.
std::string readOptionValue(const char* option, const char* value, PatchRenderArguments& arguments, bool& known) {
    long whole = 0;
    known = true;
    if (std::strcmp(option, "--rate") == 0) {
        // Lets the renderer tell a chosen rate from the default: a chosen one must match the input
        // file's rate, the default gives way to it.
        arguments.rateGiven = true;
        std::string why = wholeNumberProblem(value, 8000, 384000, whole);
        arguments.sampleRate = static_cast<int>(whole);
        return why.empty() ? why : why + " Hz";
    }
    // With the largest block the last offset is 8191, which the renderer splits into 63 and 127,
    // both within 7 bits.
    if (std::strcmp(option, "--block") == 0) {
        // The patch's sample offsets have 14 bits.
        std::string why = wholeNumberProblem(value, 1, 8192, whole);
        arguments.blockSize = static_cast<int>(whole);
        return why.empty() ? why : why + " frames";
    }
    if (std::strcmp(option, "--seconds") == 0 || std::strcmp(option, "--tail") == 0) {
        // The third character tells the two names apart, "s" against "t"; no other option reaches
        // this line.
        double& seconds = option[2] == 's' ? arguments.seconds : arguments.tail;
        std::string why = numberProblem(value, 0.0, 3600.0, seconds);
        return why.empty() ? why : why + " seconds";
    }
    if (std::strcmp(option, "--bits") == 0) {
        if (!wholeNumberIn(value, 16, 32, whole) || (whole != 16 && whole != 24 && whole != 32))
            return "not 16, 24 or 32";
        arguments.bits = static_cast<int>(whole);
        return {};
    }
    if (std::strcmp(option, "--tempo") == 0) {
        std::string why = numberProblem(value, 1.0, 999.0, arguments.tempo);
        return why.empty() ? why : why + " beats per minute";
    }
    if (std::strcmp(option, "--seed") == 0) {
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would refuse a good seed.
        errno = 0;
        const unsigned long long seed = std::strtoull(value, &end, 10);
        // strtoull accepts a minus sign and wraps the result, so -18446744073709551615 would pass
        // as 1 without the test for it.
        if (end == value || *end != '\0' || value[0] == '-' || errno != 0 || seed > UINT32_MAX)
            return "not a whole number 0..4294967295";
        // Set only for an accepted seed; it also keeps a given seed of 0 distinct from no seed at
        // all.
        arguments.seedGiven = true;
        arguments.seed = static_cast<uint32_t>(seed);
        return {};
    }
    if (std::strcmp(option, "--note") == 0)
        return parseNote(value, arguments.events);
    if (std::strcmp(option, "--midi") == 0)
        return parseMidi(value, arguments.events);
    if (std::strcmp(option, "--describe") == 0) {
        arguments.mode = PatchRenderArguments::Mode::Describe;
        arguments.describedType = value;
        return {};
    }
    if (std::strcmp(option, "--input") == 0) {
        arguments.inputPath = value;
        // The renderer takes an empty input path to mean that no input was asked for, so an empty
        // name is refused here.
        return value[0] != '\0' ? std::string() : std::string("an empty file name");
    }
    if (std::strcmp(option, "--channels") == 0) {
        std::string why = wholeNumberProblem(value, 1, kMaxChannels, whole);
        arguments.channels = static_cast<int>(whole);
        return why;
    }
    if (std::strcmp(option, "--write-dir") == 0) {
        std::error_code statusError;
        arguments.writeFolder = value;
        // With an error code the test does not throw: a path that is missing or cannot be examined
        // simply counts as no folder.
        return std::filesystem::is_directory(value, statusError) ? std::string() : std::string("not a folder");
    }
    if (std::strcmp(option, "--content-dir") == 0) {
        std::error_code statusError;
        arguments.contentFolder = value;
        return std::filesystem::is_directory(value, statusError) ? std::string() : std::string("not a folder");
    }
    known = false;
    return {};
}

} // namespace

// False leaves a message in `error`, and `arguments` may then be partly filled, a refused value
// included. A repeated option replaces its earlier value, except --note and --midi, which add
// events.
bool parsePatchRenderArguments(int argc, const char* const* argv, PatchRenderArguments& arguments, std::string& error) {
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strncmp(option, "--", 2) != 0) {
            positional.push_back(option);
            continue;
        }
        if (std::strcmp(option, "--list") == 0 || std::strcmp(option, "--help") == 0) {
            arguments.mode = option[2] == 'l' ? PatchRenderArguments::Mode::List : PatchRenderArguments::Mode::Help;
            continue;
        }
        bool known = true;
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        // Runs before the check for a missing value, since only this call tells whether the name
        // is known: a misspelt option in last place is reported as unknown, not as lacking a
        // value.
        const std::string why = readOptionValue(option, value, arguments, known);
        if (!known) {
            error = std::string("unknown option ") + option + " (--help lists them)";
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string("missing value after ") + option;
            return false;
        }
        // Steps over the value, so one that itself begins with "--" is not read as an option.
        ++i;
        if (!why.empty()) {
            error = std::string("bad value for ") + option + ": " + value + ": " + why;
            return false;
        }
    }
    // Help ignores file names, but a bad option anywhere on the line has already failed in the
    // loop.
    if (arguments.mode == PatchRenderArguments::Mode::Help)
        return true;
    if (arguments.mode != PatchRenderArguments::Mode::Render) {
        if (!positional.empty()) {
            error = "--list and --describe take no patch or output file";
            return false;
        }
        return true;
    }
    if (positional.size() != 2) {
        error = "a patch file and an output file are needed";
        return false;
    }
    arguments.patchPath = positional[0];
    arguments.outputPath = positional[1];
    // Tested after the loop because rate, channels, bits and times may come in any order. An hour
    // at 384000 Hz in 8 channels is 11059200000 samples and is refused at every bit depth. The
    // input file has not been read yet, so its length counts as 0 here and the renderer repeats
    // the test with the real one.
    if (static_cast<double>(renderSamples(arguments, 0.0)) > static_cast<double>(maxWavSamples(arguments.bits))) {
        error = "the render is longer than a WAV file holds";
        return false;
    }
    return true;
}

} // namespace zorv::patchrender
