#include "engine/modules/sampledata/AutodetectSampleProvider.h"

#include "engine/modules/sampledata/WavReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace Dvk {

namespace {

std::string extensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Decodes a whole FLAC file into interleaved floats (full scale 2^(bits-1) maps to 1.0).
// Only frames that were really decoded are kept, never more than the stream declares, so
// a lying stream header sizes nothing.
struct FlacDecode {
    std::vector<float>* out = nullptr;
    unsigned channels = 0;
    uint64_t declaredFrames = 0; // 0 when the stream does not say
    bool failed = false;

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client) {
        auto& self = *static_cast<FlacDecode*>(client);
        const unsigned ch = frame->header.channels;
        const unsigned bits = frame->header.bits_per_sample;
        if (ch != self.channels || bits == 0 || bits > 32) {
            self.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const float scale = static_cast<float>(std::ldexp(1.0, -static_cast<int>(bits - 1)));
        uint64_t frames = frame->header.blocksize;
        if (self.declaredFrames != 0) {
            const uint64_t have = self.out->size() / ch;
            frames = have >= self.declaredFrames ? 0 : std::min(frames, self.declaredFrames - have);
        }
        try {
            self.out->reserve(self.out->size() + frames * ch);
            for (uint64_t i = 0; i < frames; ++i)
                for (unsigned c = 0; c < ch; ++c)
                    self.out->push_back(static_cast<float>(buffer[c][i]) * scale);
        } catch (const std::bad_alloc&) {
            self.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
        auto& self = *static_cast<FlacDecode*>(client);
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
            self.channels = block->data.stream_info.channels;
            self.declaredFrames = block->data.stream_info.total_samples;
        }
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
        // Damaged frames are skipped by the decoder; what decodes is kept.
    }
};

} // namespace

AutodetectSampleProvider::AutodetectSampleProvider() = default;

AutodetectSampleProvider::AutodetectSampleProvider(const std::string& path) {
    load(path);
}

void AutodetectSampleProvider::clear() {
    samples.clear();
    samples.shrink_to_fit();
    count = 0;
    channels = 0;
}

void AutodetectSampleProvider::load(const std::string& path) {
    // A provider is filled once; loading again starts from empty so a failed load never
    // leaves the previous file's values behind under a new channel count.
    clear();
    const std::string ext = extensionOf(path);
    bool ok = false;
    if (ext == ".wav" || ext == ".WAV")
        ok = loadWav(path);
    else if (ext == ".flac" || ext == ".FLAC")
        ok = loadFlac(path);
    if (!ok)
        clear();
}

bool AutodetectSampleProvider::loadWav(const std::string& path) {
    WavReader reader(path);
    if (!reader.isOpen())
        return false;
    // The reader cuts its frame count to the bytes the file holds, so this buffer is bounded
    // by the file's size whatever its header says.
    const size_t ch = static_cast<size_t>(reader.getNumChannels());
    const size_t frames = reader.getNumFrames();
    try {
        samples.assign(ch * frames, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channels = static_cast<int>(ch);
    count = samples.size();
    reader.readFrames(samples.data(), static_cast<uint32_t>(frames));
    return true;
}

bool AutodetectSampleProvider::loadFlac(const std::string& path) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        return false;
    FlacDecode state;
    state.out = &samples;
    bool ok = FLAC__stream_decoder_init_file(decoder, path.c_str(), &FlacDecode::write,
                                             &FlacDecode::metadata, &FlacDecode::error,
                                             &state) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (ok)
        ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder) && state.channels > 0;
    if (ok)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    if (!ok || state.failed)
        return false;
    channels = static_cast<int>(state.channels);
    count = samples.size();
    return true;
}

float AutodetectSampleProvider::getSample(uint64_t index) {
    return index < samples.size() ? samples[static_cast<size_t>(index)] : 0.0f;
}

} // namespace Dvk
