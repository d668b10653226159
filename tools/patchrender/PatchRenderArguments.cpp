#include "tools/patchrender/PatchRenderArguments.h"

#include <algorithm>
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
    return end != text && *end == '\0' && value >= low && value <= high;
}

// A finite number in [low, high] filling all of `text`.
bool numberIn(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// "key:velocity:start:length": key 0..127, velocity 1..127, start and length in seconds.
bool parseNote(const char* text, std::vector<TimedMidi>& events) {
    std::string fields[4];
    std::istringstream in(text);
    int n = 0;
    while (n < 4 && std::getline(in, fields[n], ':'))
        ++n;
    std::string rest;
    if (n != 4 || std::getline(in, rest))
        return false;
    long key = 0;
    long velocity = 0;
    double start = 0.0;
    double length = 0.0;
    if (!wholeNumberIn(fields[0].c_str(), 0, 127, key) || !wholeNumberIn(fields[1].c_str(), 1, 127, velocity) ||
        !numberIn(fields[2].c_str(), 0.0, 86400.0, start) || !numberIn(fields[3].c_str(), 0.0, 86400.0, length))
        return false;
    TimedMidi on;
    on.seconds = start;
    on.bytes[0] = 0x90;
    on.bytes[1] = static_cast<uint8_t>(key);
    on.bytes[2] = static_cast<uint8_t>(velocity);
    TimedMidi off = on;
    off.seconds = start + length;
    off.bytes[0] = 0x80;
    off.bytes[2] = 0;
    events.push_back(on);
    events.push_back(off);
    return true;
}

// "seconds status data1 data2": a channel message (status 0x80..0xEF, data 0..127), numbers in
// decimal or with 0x in hexadecimal.
bool parseMidi(const char* text, std::vector<TimedMidi>& events) {
    std::istringstream in(text);
    std::string fields[4];
    for (std::string& field : fields)
        if (!(in >> field))
            return false;
    std::string rest;
    if (in >> rest)
        return false;
    TimedMidi event;
    if (!numberIn(fields[0].c_str(), 0.0, 86400.0, event.seconds))
        return false;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const long value = std::strtol(fields[i + 1].c_str(), &end, 0);
        const long low = i == 0 ? 0x80 : 0;
        const long high = i == 0 ? 0xEF : 127;
        if (end == fields[i + 1].c_str() || *end != '\0' || value < low || value > high)
            return false;
        event.bytes[i] = static_cast<uint8_t>(value);
    }
    events.push_back(event);
    return true;
}

} // namespace

uint64_t maxWavSamples(int bits) noexcept {
    constexpr uint64_t kHeaderRoom = 1024;
    return std::min<uint64_t>(INT32_MAX, (UINT32_MAX - kHeaderRoom) / static_cast<uint64_t>(std::max(bits / 8, 1)));
}

double renderSamples(const PatchRenderArguments& arguments, double inputSeconds) noexcept {
    return std::round((std::max(arguments.seconds, inputSeconds) + arguments.tail) * arguments.sampleRate) *
           arguments.channels;
}

const char* patchRenderUsage() {
    return "usage: zorv-patchrender <patch.xml> <out.wav> [--rate R] [--block N] [--seconds S] [--tail S]\n"
           "       [--bits 16|24|32] [--tempo BPM] [--note key:velocity:start:length]...\n"
           "       [--midi \"seconds status data1 data2\"]... [--content-dir DIR] [--input IN.wav]\n"
           "       [--channels N]\n"
           "       zorv-patchrender --list\n"
           "       zorv-patchrender --describe <Type> [--rate R]\n";
}

bool parsePatchRenderArguments(int argc, const char* const* argv, PatchRenderArguments& arguments, std::string& error) {
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strncmp(option, "--", 2) != 0) {
            positional.push_back(option);
            continue;
        }
        if (std::strcmp(option, "--list") == 0) {
            arguments.mode = PatchRenderArguments::Mode::List;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string("missing value after ") + option;
            return false;
        }
        const char* value = argv[++i];
        long whole = 0;
        bool good = true;
        if (std::strcmp(option, "--rate") == 0) {
            good = wholeNumberIn(value, 8000, 384000, whole);
            arguments.sampleRate = static_cast<int>(whole);
            arguments.rateGiven = true;
        } else if (std::strcmp(option, "--block") == 0) {
            // The patch's sample offsets have 14 bits.
            good = wholeNumberIn(value, 1, 8192, whole);
            arguments.blockSize = static_cast<int>(whole);
        } else if (std::strcmp(option, "--seconds") == 0) {
            good = numberIn(value, 0.0, 3600.0, arguments.seconds);
        } else if (std::strcmp(option, "--tail") == 0) {
            good = numberIn(value, 0.0, 3600.0, arguments.tail);
        } else if (std::strcmp(option, "--bits") == 0) {
            good = wholeNumberIn(value, 16, 32, whole) && (whole == 16 || whole == 24 || whole == 32);
            arguments.bits = static_cast<int>(whole);
        } else if (std::strcmp(option, "--tempo") == 0) {
            good = numberIn(value, 1.0, 999.0, arguments.tempo);
        } else if (std::strcmp(option, "--note") == 0) {
            good = parseNote(value, arguments.events);
        } else if (std::strcmp(option, "--midi") == 0) {
            good = parseMidi(value, arguments.events);
        } else if (std::strcmp(option, "--describe") == 0) {
            arguments.mode = PatchRenderArguments::Mode::Describe;
            arguments.describedType = value;
        } else if (std::strcmp(option, "--input") == 0) {
            good = value[0] != '\0';
            arguments.inputPath = value;
        } else if (std::strcmp(option, "--channels") == 0) {
            good = wholeNumberIn(value, 1, kMaxChannels, whole);
            arguments.channels = static_cast<int>(whole);
        } else if (std::strcmp(option, "--content-dir") == 0) {
            std::error_code statusError;
            good = std::filesystem::is_directory(value, statusError);
            arguments.contentFolder = value;
        } else {
            error = std::string("unknown option ") + option;
            return false;
        }
        if (!good) {
            error = std::string("bad value for ") + option + ": " + value;
            return false;
        }
    }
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
    if (static_cast<double>(renderSamples(arguments, 0.0)) > static_cast<double>(maxWavSamples(arguments.bits))) {
        error = "the render is longer than a WAV file holds";
        return false;
    }
    return true;
}

} // namespace zorv::patchrender
