#pragma once
// Helpers the tests of the time effects share: JSON parsing, little-endian float loops as
// base64 text, and stereo block rendering through one voice.
#include <picojson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "framework/core/Base64.h"

namespace zorv::test {

inline picojson::value parsedJson(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

// A channel as the granulator stores it: 32-bit little-endian floats in base64.
inline std::string loopText(const std::vector<float>& samples) {
    std::string bytes(samples.size() * 4, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &samples[i], 4);
        for (size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFFu);
    }
    return Halvern::encodeBase64(bytes.data(), bytes.size());
}

inline std::vector<float> loopSamples(const std::string& text) {
    const std::string bytes = Halvern::decodeBase64(text);
    std::vector<float> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t bits = 0;
        for (size_t b = 0; b < 4; ++b)
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
        std::memcpy(&samples[i], &bits, 4);
    }
    return samples;
}

// Renders left/right in place through the voice.
inline void renderStereo(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float>& left, std::vector<float>& right) {
    float* io[2] = {left.data(), right.data()};
    voice.render(io, io, 0, static_cast<int32_t>(left.size()));
}

// The same block on both channels; answers the left output.
inline std::vector<float> renderMono(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float> samples) {
    std::vector<float> right = samples;
    renderStereo(voice, samples, right);
    return samples;
}

} // namespace zorv::test
