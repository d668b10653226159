#include "tools/wtgen/WavetableFiles.h"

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

void putFloat(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put32(out, bits);
}

std::string floatBytes(const std::vector<float>& frames) {
    std::string bytes;
    bytes.reserve(frames.size() * 4);
    for (float value : frames)
        putFloat(bytes, value);
    return bytes;
}

// Writes the bytes to a temporary file beside `path` and renames it over `path`, so a failed
// write never leaves a partial file under the final name.
std::string writeWhole(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return "cannot create " + path;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return "cannot write " + path;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        return "cannot write " + path + ": " + ec.message();
    }
    return {};
}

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
    if (pathExtension(dvksPath) != ".dvks")
        return dvksPath + ": a sample description's name ends in .dvks";
    if (!fitsOneFile(frames))
        return dvksPath + ": no frames, or too many for one file";
    const std::string stem = pathStem(dvksPath);
    std::string folder = packFolder;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::string framesInPack = folder.empty() ? stem + ".dvkr" : folder + "/" + stem + ".dvkr";
    if (stem.empty() || !isContainedSamplePath(framesInPack))
        return "the frames path " + framesInPack + " does not stay inside the data pack";

    const std::filesystem::path framesOnDisk = std::filesystem::path(dvksPath).parent_path() / (stem + ".dvkr");
    if (std::string error = writeWhole(framesOnDisk.string(), floatBytes(frames)); !error.empty())
        return error;

    SampleMetaData metaData;
    metaData.rootNote.set(kDescriptionRootNote);
    metaData.format = SampleMetaData::kFormatFloat;
    metaData.sampleRate = kFileSampleRate;
    metaData.bitsPerSample = 32;
    metaData.altBitsPerSample = 32;
    metaData.channels = 1;
    metaData.frames = static_cast<int32_t>(frames.size());
    metaData.name = stem;
    metaData.path = framesInPack;
    float peak = 0.0f;
    for (float value : frames)
        peak = std::max(peak, std::fabs(value));
    metaData.peak = peak;
    return writeWhole(dvksPath, metaData.getStateText(false));
}

} // namespace Dvk::WtGen
