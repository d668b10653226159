/*
 * Moves audio between files on disk and JUCE buffers: it writes double-precision buffers as WAV,
 * decodes existing files to float, and puts a decoded file in front of a render. Reading and
 * writing resolve their paths the same way. A write first fills a temporary file, through the
 * separate float writer or JUCE's own WAV writer, and replaces the target only once that has
 * succeeded. Failures detected here are thrown as std::runtime_error.
 */
#include "tools/testhost/AudioFiles.h"

#include "tools/testhost/FloatWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace zorv::testhost {

// getChildFile returns an absolute path unchanged and puts a relative one under the working
// folder, so both kinds take this one route. The bytes are read as UTF-8, which keeps non-ASCII
// names intact.
juce::File resolvePath(const std::string& path) {
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

namespace {

// 16- and 24-bit PCM, and float files too long for a RIFF file (JUCE writes those as RF64, with
// the extended format chunk). Throws std::runtime_error with the reason.
void writeWithJuce(const juce::File& file, const juce::AudioBuffer<double>& audio, double sampleRate, int bits) {
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        throw std::runtime_error(stream->getStatus().getErrorMessage().toStdString());
    juce::WavAudioFormat wav;
    // The stream is only lent here: JUCE takes it over when it returns a writer. On a null result
    // the unique_ptr must still delete it, so release() waits until after the check.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    if (!writer)
        throw std::runtime_error("a WAV file cannot have these settings");
    stream.release(); // the writer owns the stream now

    // The writer is fed floats, so the doubles are converted through a small reused buffer rather
    // than a second copy of the whole render.
    juce::AudioBuffer<float> chunk(audio.getNumChannels(), 8192);
    for (int start = 0; start < audio.getNumSamples(); start += chunk.getNumSamples()) {
        // The last piece is usually shorter: 20000 samples go out as 8192, 8192 and 3616.
        const int n = std::min(chunk.getNumSamples(), audio.getNumSamples() - start);
        for (int c = 0; c < audio.getNumChannels(); ++c) {
            const double* from = audio.getReadPointer(c, start);
            float* to = chunk.getWritePointer(c);
            for (int i = 0; i < n; ++i)
                to[i] = static_cast<float>(from[i]);
        }
        if (!writer->writeFromAudioSampleBuffer(chunk, 0, n))
            throw std::runtime_error("the file cannot be written");
    }
}

} // namespace

void writeWav(const std::string& path, const juce::AudioBuffer<double>& audio, double sampleRate, int bits) {
    if (bits != 16 && bits != 24 && bits != 32)
        throw std::runtime_error("WAV files are written with 16, 24 or 32 bits");
    const juce::File file = resolvePath(path);
    // Written beside the target and moved into place, so a failed render never leaves half a
    // file. The folder is not made: a path into a missing folder is refused before the render
    // (OutputPaths.h), and here too.
    if (!file.getParentDirectory().isDirectory())
        throw std::runtime_error("cannot write " + path + ": the folder " +
                                 file.getParentDirectory().getFullPathName().toStdString() + " does not exist");
    // Its destructor deletes the temporary file, so a throw below leaves an existing target as it
    // was. On the JUCE path the writer is already destroyed when writeWithJuce returns, which
    // completes the header and closes the file before the move.
    const juce::TemporaryFile temp(file);
    try {
        if (bits == 32 && floatWavFitsInRiff(audio.getNumChannels(), audio.getNumSamples()))
            writeFloatWav(temp.getFile(), audio, sampleRate);
        else
            writeWithJuce(temp.getFile(), audio, sampleRate, bits);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot write " + path + ": " + e.what());
    }
    if (!temp.overwriteTargetFileWithTemporary())
        throw std::runtime_error("cannot write " + path + ": it cannot be moved into place");
}

AudioFileData readAudioFile(const std::string& path) {
    const juce::File file = resolvePath(path);
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(manager.createReaderFor(file));
    if (!reader)
        throw std::runtime_error("cannot read the audio file " + path);
    // AudioBuffer counts samples in int, so a longer file must be refused before the casts below.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels > 64)
        throw std::runtime_error("the audio file is too large: " + path);
    AudioFileData data;
    data.sampleRate = reader->sampleRate;
    data.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    data.floatingPoint = reader->usesFloatingPointData;
    data.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    if (!reader->read(&data.audio, 0, static_cast<int>(reader->lengthInSamples), 0, true, true))
        throw std::runtime_error("cannot decode the audio file " + path);
    return data;
}

juce::AudioBuffer<double> joinAudio(const AudioFileData& first, const juce::AudioBuffer<double>& then,
                                    double sampleRate) {
    // The rates must be exactly equal, because nothing is resampled here.
    if (first.sampleRate != sampleRate)
        throw std::runtime_error("the file to put first has another sample rate than the render");
    const int firstChannels = first.audio.getNumChannels();
    if (firstChannels < 1 && first.audio.getNumSamples() > 0)
        throw std::runtime_error("the file to put first has no channel");
    // A first file with neither channels nor samples passes the check above and adds nothing, so
    // the result is just the render.
    const int head = firstChannels > 0 ? first.audio.getNumSamples() : 0;
    const int channels = then.getNumChannels();
    juce::AudioBuffer<double> joined(channels, head + then.getNumSamples());
    for (int c = 0; c < channels; ++c) {
        double* to = joined.getWritePointer(c);
        if (head > 0) {
            // With a stereo file before a four-channel render, the channels read are 0, 1, 1, 1.
            const float* from = first.audio.getReadPointer(std::min(c, firstChannels - 1));
            for (int i = 0; i < head; ++i)
                to[i] = static_cast<double>(from[i]);
        }
        std::copy(then.getReadPointer(c), then.getReadPointer(c) + then.getNumSamples(), to + head);
    }
    return joined;
}

} // namespace zorv::testhost
