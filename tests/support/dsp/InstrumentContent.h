#pragma once
// Content files for instrument tests: a temporary folder of WAV files written with the library's
// own WavWriter, which the test patch's content cache loads by path. Generated once per fixture:
// - "burst_mono16.wav": a decaying noise burst, mono, 16-bit, 2000 frames at 44.1 kHz;
// - "burst_stereo_float.wav": the same burst in two (different) channels of 32-bit floats;
// - "loop16.wav": a mono 16-bit saw of 4410 frames with a forward 'smpl' loop over 1000..3999;
// - "raw.txt": a file that is no audio.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/parts/content/WavWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"

namespace zorv::test {

class InstrumentContentFolder {
public:
    static constexpr int kBurstFrames = 2000;
    static constexpr int kLoopStart = 1000;
    static constexpr int kLoopEnd = 3999; // the last frame of the loop

    InstrumentContentFolder() : folder("zorv-instrument-content") {
        const std::vector<float> left = burst(1), right = burst(2);
        {
            Vantor::Q6Z::WavWriter mono(path("burst_mono16.wav").c_str(), 44100, 16, 1);
            const std::vector<int16_t> pcm = toPcm(left);
            mono.writeData16(pcm.data(), static_cast<int>(pcm.size()));
        }
        {
            Vantor::Q6Z::WavWriter stereo(path("burst_stereo_float.wav").c_str(), 44100, 32, 2);
            std::vector<float> frames;
            for (size_t i = 0; i < left.size(); ++i) {
                frames.push_back(left[i]);
                frames.push_back(right[i]);
            }
            stereo.writeData32(frames.data(), static_cast<int>(frames.size()));
        }
        {
            Vantor::Q6Z::WavWriter looped(path("loop16.wav").c_str(), 44100, 16, 1);
            std::vector<float> saw(4410);
            for (size_t i = 0; i < saw.size(); ++i)
                saw[i] = 0.5f * static_cast<float>(static_cast<int>(i % 100) - 50) / 50.0f;
            const std::vector<int16_t> pcm = toPcm(saw);
            looped.writeData16(pcm.data(), static_cast<int>(pcm.size()));
            wav::Loop loop;
            loop.start = kLoopStart;
            loop.end = kLoopEnd;
            const std::string smpl = wav::smplChunk(60, 0, {loop});
            looped.writeChunk("smpl", smpl.data() + 8, static_cast<uint32_t>(smpl.size() - 8));
        }
        folder.write("raw.txt", "not audio");
    }

    std::string path(const std::string& name) const { return folder.file(name); }

private:
    static std::vector<float> burst(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> out(kBurstFrames);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 0.8f * uniform(random) * std::exp(-static_cast<float>(i) / 300.0f);
        return out;
    }
    static std::vector<int16_t> toPcm(const std::vector<float>& x) {
        std::vector<int16_t> out(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            out[i] = static_cast<int16_t>(std::lround(x[i] * 32767.0f));
        return out;
    }

    TempFolder folder;
};

} // namespace zorv::test
