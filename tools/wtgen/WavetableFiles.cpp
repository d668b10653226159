#include "tools/wtgen/WavetableFiles.h"

#include "tools/common/SampleDescriptionFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/WavWriter.h"
#include "engine/project/FileSystem.h"

namespace Dvk::WtGen {

namespace {

void put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFFu));
    out.push_back(static_cast<char>((value >> 8) & 0xFFu));
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

using ToolFiles::floatBytes;
using ToolFiles::writeWhole;

// The frames of one file must fit the 32-bit sizes of a WAV file and of a sample description.
bool fitsOneFile(const std::vector<float>& frames) {
    return !frames.empty() && frames.size() <= size_t(std::numeric_limits<int32_t>::max() / 4);
}

} // namespace

std::string writeFloatWav(const std::string& path, const std::vector<float>& frames) {
    if (!fitsOneFile(frames))
        return path + ": no frames, or too many for one file";
    const uint32_t dataBytes = static_cast<uint32_t>(frames.size() * 4);
    // An extended format chunk (with its size field for extra bytes, 0) and a "fact" chunk, as
    // the WAV rules ask of non-integer formats.
    std::string bytes = "RIFF";
    put32(bytes, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    bytes += "WAVEfmt ";
    put32(bytes, 18);
    put16(bytes, 3); // IEEE float
    put16(bytes, 1); // mono
    put32(bytes, kFileSampleRate);
    put32(bytes, kFileSampleRate * 4);
    put16(bytes, 4);
    put16(bytes, 32);
    put16(bytes, 0);
    bytes += "fact";
    put32(bytes, 4);
    put32(bytes, static_cast<uint32_t>(frames.size()));
    bytes += "data";
    put32(bytes, dataBytes);
    bytes += floatBytes(frames);
    return writeWhole(path, bytes);
}

std::string writePcm16Wav(const std::string& path, const std::vector<float>& frames) {
    if (!fitsOneFile(frames))
        return path + ": no frames, or too many for one file";
    const std::string temporary = path + ".part";
    {
        Dvk::WavWriter writer(nullptr, kFileSampleRate, 1);
        if (!writer.open(temporary.c_str()))
            return "cannot create " + path;
        const float* channels[1] = {frames.data()};
        writer.writeFrames(channels, static_cast<uint32_t>(frames.size()));
        writer.close();
    }
    // The writer does not report short writes: check the size it should have reached.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(temporary, ec);
    if (ec || size != 44 + uintmax_t(frames.size()) * 2) {
        std::remove(temporary.c_str());
        return "cannot write " + path;
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        return "cannot write " + path + ": " + ec.message();
    }
    return {};
}

std::string writeSampleDescription(const std::string& dvksPath, const std::string& packFolder,
                                   const std::vector<float>& frames) {
    return ToolFiles::writeSampleDescription(dvksPath, packFolder, frames,
                                             ToolFiles::SampleFormat{kFileSampleRate, 1, kDescriptionRootNote});
}

} // namespace Dvk::WtGen
