/*
 * Checks a set of sample frames and its format, then writes them as a raw float file and a
 * description that refers to it. writeSampleDescription() does all its checks before touching the
 * disk, and sends both files through writeWhole(), frames first. An error text from any step ends
 * the work and goes back to the caller.
 */
#include "tools/common/SampleDescriptionFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/project/FileSystem.h"
#include "engine/project/SampleFileContent.h"

namespace Dvk::ToolFiles {

std::string floatBytes(const std::vector<float>& frames) {
    std::string bytes;
    bytes.reserve(frames.size() * 4);
    for (float value : frames) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Shifting out the low byte first gives the same order on any host: 1.0f, bits 0x3F800000,
        // becomes 00 00 80 3F.
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFFu));
    }
    return bytes;
}

std::string writeWhole(const std::string& path, const std::string& bytes) {
    // Beside the target, so the rename stays within one file system.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return "cannot create " + path;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late failure such as a full disk shows in the stream
        // state before the rename.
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

std::string writeSampleDescription(const std::string& dvksPath, const std::string& packFolder,
                                   const std::vector<float>& frames, const SampleFormat& format) {
    if (pathExtension(dvksPath) != ".dvks")
        return dvksPath + ": a sample description's name ends in .dvks";
    // Also keeps the modulo and division below from dividing by zero.
    if (format.channels != 1 && format.channels != 2)
        return dvksPath + ": a sample description holds one or two channels";
    // The frames must fit the description's 32-bit sizes, in whole frames.
    if (frames.empty() || frames.size() % format.channels != 0 ||
        frames.size() > size_t(std::numeric_limits<int32_t>::max() / 4))
        return dvksPath + ": no frames, or too many for one file";
    const auto frameCount = static_cast<int64_t>(frames.size() / format.channels);
    // Widened to 64 bits so the sum cannot overflow. With 100 frames, a start of 90 and a length
    // of 10 reach exactly 100 and pass; a length of 11 fails.
    if (format.loopFrames != 0 &&
        (format.loopStart < 0 || format.loopFrames < 2 || int64_t{format.loopStart} + format.loopFrames > frameCount))
        return dvksPath + ": the loop does not lie within the frames";
    const std::string stem = pathStem(dvksPath);
    std::string folder = packFolder;
    // "impulses/" and "impulses" give the same path; an empty folder leaves the bare file name.
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const std::string framesInPack = folder.empty() ? stem + ".dvkr" : folder + "/" + stem + ".dvkr";
    if (stem.empty() || !isContainedSamplePath(framesInPack))
        return "the frames path " + framesInPack + " does not stay inside the data pack";

    // The frames go beside the description on disk, while the description records their path
    // within the pack.
    const std::filesystem::path framesOnDisk = std::filesystem::path(dvksPath).parent_path() / (stem + ".dvkr");
    // Written before the description, so a failure here leaves no new description naming absent
    // frames.
    if (std::string error = writeWhole(framesOnDisk.string(), floatBytes(frames)); !error.empty())
        return error;

    SampleMetaData metaData;
    metaData.rootNote.set(format.rootNote);
    metaData.format = SampleMetaData::kFormatFloat;
    metaData.sampleRate = format.sampleRate;
    metaData.bitsPerSample = 32;
    metaData.altBitsPerSample = 32;
    metaData.channels = format.channels;
    metaData.frames = static_cast<int32_t>(frameCount);
    // The description's loop length counts the frames after its first one: the player's loop
    // runs from the start to start + length inclusive.
    if (format.loopFrames != 0)
        metaData.addLoop(SampleMetaData::LoopDefinition(format.loopStart, format.loopFrames - 1));
    metaData.name = stem;
    metaData.path = framesInPack;
    // The largest magnitude, so negative samples count too; silence gives 0.
    float peak = 0.0f;
    for (float value : frames)
        peak = std::max(peak, std::fabs(value));
    metaData.peak = peak;
    return writeWhole(dvksPath, metaData.getStateText(false));
}

} // namespace Dvk::ToolFiles
