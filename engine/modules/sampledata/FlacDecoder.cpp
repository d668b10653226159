/*
 * Wraps libFLAC's callback-driven decoder in a pull interface. open() measures the stream, sets up
 * an Impl and runs the decoder through the metadata, where the metadata callback accepts or
 * refuses the stream. readFrames() copies from the current block and calls refill() when it runs
 * dry; refill() steps libFLAC until the write callback has stored another block. libFLAC gets its
 * bytes through the read, seek and tell callbacks, which shift between handle positions and stream
 * offsets by the stream's base. The block and its two counters are shared by write, refill, read
 * and seek, so each step that abandons audio resets the counters.
 */
#include "engine/modules/sampledata/FlacDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace Dvk {

namespace {

constexpr uint32_t kMaxChannels = 8;     // FLAC's own limit
constexpr uint32_t kMaxBlockSize = 65535; // FLAC's own limit
// Frames decoded without producing audio before a read gives up (metadata or damaged bytes
// that the decoder keeps skipping); a real stream needs one call per frame.
constexpr int kMaxCallsWithoutAudio = 1 << 16;

} // namespace

// State of one open stream. libFLAC keeps its address as the callbacks' client pointer, so the
// object must stay at one address from init until finish. Samples are valid only up to blockFrames
// x channels; the vector itself may be longer, left over from a larger block.
struct FlacDecoder::Impl {
    // Owned, but there is no destructor to delete it: close() moves it to the spare or deletes it
    // before the Impl goes.
    FLAC__StreamDecoder* decoder = nullptr;
    FileSystem::Handle* handle = nullptr;
    int64_t base = 0;   // handle position of the stream's first byte
    int64_t length = 0; // bytes of the stream
    StreamInfo info;
    bool streamInfoSeen = false;
    // Set when the STREAMINFO is unacceptable. The metadata callback has no return value, so
    // open() reads this flag afterwards.
    bool refused = false;
    uint32_t maxBlock = 0;
    std::vector<float> block; // interleaved, the frames of the current block x channels
    size_t blockFrames = 0;
    size_t blockPos = 0;
    // Sticky: once set, refill() returns false without calling libFLAC until a seek clears it.
    bool atEnd = false;

    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* client) {
        auto& self = *static_cast<Impl*>(client);
        // A request for no bytes is aborted, since a count of 0 would otherwise be reported below
        // as the end of the stream.
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        const size_t got = self.handle->read(buffer, 1, *bytes);
        *bytes = got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
        auto& self = *static_cast<Impl*>(client);
        // Stream offsets count from base: with base 1000, offset 42 is handle position 1042. An
        // offset equal to the length is allowed (the end itself), and the target must fit the
        // handle's 32-bit seek.
        const uint64_t target = static_cast<uint64_t>(self.base) + offset;
        if (offset > static_cast<uint64_t>(self.length) || target > static_cast<uint64_t>(INT32_MAX))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return self.handle->seek(static_cast<int32_t>(target), 0) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
        auto& self = *static_cast<Impl*>(client);
        const int64_t position = self.handle->tell();
        // A position before the stream's start has no unsigned offset; the subtraction would turn
        // it into a huge one.
        if (position < self.base)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(position - self.base);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus streamLength(const FLAC__StreamDecoder*, FLAC__uint64* size, void* client) {
        *size = static_cast<FLAC__uint64>(static_cast<Impl*>(client)->length);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof(const FLAC__StreamDecoder*, void* client) {
        auto& self = *static_cast<Impl*>(client);
        return self.handle->tell() - self.base >= self.length;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client) {
        auto& self = *static_cast<Impl*>(client);
        const uint32_t channels = frame->header.channels;
        const uint32_t frames = frame->header.blocksize;
        const uint32_t bits = frame->header.bits_per_sample;
        // maxBlock and the channel count are meaningful only after an accepted STREAMINFO. The
        // channel check also protects the caller, whose output buffer is sized from info.channels.
        // The bit range keeps the shift exponent below valid.
        if (self.refused || !self.streamInfoSeen || channels != self.info.channels || frames > self.maxBlock ||
            bits < 4 || bits > 32)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        // The block grows to the largest frame met (at most the STREAMINFO's maximum): a stream
        // that promises 65535-frame blocks but holds small ones (or none) costs no more.
        const size_t needed = static_cast<size_t>(frames) * channels;
        if (self.block.size() < needed) {
            try {
                self.block.resize(needed);
            } catch (const std::bad_alloc&) {
                // The exception must not pass through libFLAC's C code, so it becomes an abort,
                // which refill() then treats as the end.
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
        }
        // The depth comes from the frame's own header. With 16 bits the scale is 1/32768: -32768
        // gives -1.0 and 16384 gives 0.5.
        const double scale = std::ldexp(1.0, -static_cast<int>(bits - 1));
        float* out = self.block.data();
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = static_cast<float>(static_cast<double>(buffer[c][f]) * scale);
        // Set last, once the samples are in place: a count above 0 is how refill() learns that
        // this callback delivered audio.
        self.blockFrames = frames;
        self.blockPos = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
        auto& self = *static_cast<Impl*>(client);
        // The first STREAMINFO counts; a later one cannot change the channel count or block limit
        // under a reader.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || self.streamInfoSeen)
            return;
        const auto& si = block->data.stream_info;
        self.streamInfoSeen = true;
        if (si.channels < 1 || si.channels > kMaxChannels || si.bits_per_sample < 4 || si.bits_per_sample > 32 ||
            si.sample_rate == 0 || si.max_blocksize < 1 || si.max_blocksize > kMaxBlockSize) {
            self.refused = true;
            return;
        }
        self.info.sampleRate = si.sample_rate;
        self.info.channels = si.channels;
        self.info.bitsPerSample = si.bits_per_sample;
        self.info.totalFrames = si.total_samples;
        self.maxBlock = si.max_blocksize;
        self.block.clear();
    }

    // Damaged frames are skipped by the decoder, which finds the next frame by itself.
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

// A finished libFLAC decoder (uninitialised, default settings), ready to be set up again.
struct FlacDecoder::SpareDecoder {
    explicit SpareDecoder(FLAC__StreamDecoder* d) : decoder(d) {}
    ~SpareDecoder() {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete(decoder);
    }
    SpareDecoder(const SpareDecoder&) = delete;
    SpareDecoder& operator=(const SpareDecoder&) = delete;
    // Hands over ownership and leaves null behind, so the destructor then deletes nothing.
    FLAC__StreamDecoder* release() { return std::exchange(decoder, nullptr); }

    FLAC__StreamDecoder* decoder;
};

FlacDecoder::FlacDecoder() = default;

// close() may park the decoder in the spare, which is deleted afterwards with the other members.
FlacDecoder::~FlacDecoder() {
    close();
}

bool FlacDecoder::looksLikeFlac(FileSystem::Handle& handle) {
    const int64_t position = handle.tell();
    if (position < 0 || position > INT32_MAX)
        return false;
    char magic[4] = {};
    const size_t got = handle.read(magic, 1, 4);
    // Restored after a short read too, so a file of fewer than 4 bytes is also left where it was.
    handle.seek(static_cast<int32_t>(position), 0);
    return got == 4 && (std::memcmp(magic, "fLaC", 4) == 0 || std::memcmp(magic, "OggS", 4) == 0);
}

bool FlacDecoder::open(FileSystem::Handle& handle) {
    close();
    const int64_t base = handle.tell();
    if (base < 0 || base > INT32_MAX)
        return false;
    char magic[4] = {};
    const size_t got = handle.read(magic, 1, 4);
    // The end gives the length; the handle then returns to base because libFLAC must read the four
    // marker bytes itself.
    if (!handle.seek(0, 2))
        return false;
    const int64_t end = handle.tell();
    if (!handle.seek(static_cast<int32_t>(base), 0) || end < base || got != 4)
        return false;
    const bool native = std::memcmp(magic, "fLaC", 4) == 0;
    const bool ogg = std::memcmp(magic, "OggS", 4) == 0;
    // libFLAC can be built without Ogg support; Ogg streams are then turned down before a decoder
    // is taken.
    if (!native && !(ogg && FLAC_API_SUPPORTS_OGG_FLAC))
        return false;

    auto state = std::make_unique<Impl>();
    state->handle = &handle;
    state->base = base;
    state->length = end - base;
    // The decoder object of a closed stream is set up again rather than made anew (a fresh one
    // clears tens of KiB): a sample loader opens one stream after the other.
    state->decoder = spare ? spare->release() : FLAC__stream_decoder_new();
    // Drops the emptied holder: close() keeps a decoder only when no spare object exists.
    spare.reset();
    if (state->decoder == nullptr)
        return false;
    // Stored before init, so that a failure below can be undone by close(), decoder included.
    impl = std::move(state);
    const auto init = native ? FLAC__stream_decoder_init_stream(impl->decoder, &Impl::read, &Impl::seek, &Impl::tell,
                                                                &Impl::streamLength, &Impl::eof, &Impl::write,
                                                                &Impl::metadata, &Impl::error, impl.get())
                             : FLAC__stream_decoder_init_ogg_stream(impl->decoder, &Impl::read, &Impl::seek,
                                                                    &Impl::tell, &Impl::streamLength, &Impl::eof,
                                                                    &Impl::write, &Impl::metadata, &Impl::error,
                                                                    impl.get());
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(impl->decoder) || !impl->streamInfoSeen ||
        impl->refused) {
        close();
        return false;
    }
    info = impl->info;
    currentFrame = 0;
    return true;
}

void FlacDecoder::close() {
    if (impl) {
        if (impl->decoder != nullptr) {
            // Back to the uninitialised state with default settings, kept for the next open.
            FLAC__stream_decoder_finish(impl->decoder);
            if (!spare) {
                try {
                    spare = std::make_unique<SpareDecoder>(impl->decoder);
                    impl->decoder = nullptr;
                } catch (const std::bad_alloc&) {
                }
            }
            if (impl->decoder != nullptr)
                FLAC__stream_decoder_delete(impl->decoder);
        }
        impl.reset();
    }
    info = StreamInfo();
    currentFrame = 0;
}

bool FlacDecoder::isOpen() const {
    return impl != nullptr;
}

bool FlacDecoder::refill() {
    // Cleared first, so that a count above 0 after a step can only come from that step.
    impl->blockFrames = impl->blockPos = 0;
    if (impl->atEnd)
        return false;
    for (int calls = 0; calls < kMaxCallsWithoutAudio; ++calls) {
        const auto state = FLAC__stream_decoder_get_state(impl->decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
            state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
            break;
        // One step handles one metadata block or one audio frame, and may succeed without
        // delivering audio.
        if (!FLAC__stream_decoder_process_single(impl->decoder))
            break;
        if (impl->blockFrames > 0)
            return true;
    }
    impl->atEnd = true;
    return false;
}

// A request can span blocks: for 1000 frames with 96 left in the block, 96 are copied, refill()
// fetches the next block and 904 come from it. The rest stays for the next call, and currentFrame
// counts frames handed out, not frames decoded.
uint64_t FlacDecoder::readFrames(float* output, uint64_t frames) {
    if (!impl || output == nullptr)
        return 0;
    const uint32_t channels = info.channels;
    uint64_t done = 0;
    while (done < frames) {
        if (impl->blockPos < impl->blockFrames) {
            const uint64_t n = std::min<uint64_t>(frames - done, impl->blockFrames - impl->blockPos);
            std::memcpy(output + done * channels, impl->block.data() + impl->blockPos * channels,
                        static_cast<size_t>(n) * channels * sizeof(float));
            impl->blockPos += static_cast<size_t>(n);
            done += n;
            currentFrame += n;
            continue;
        }
        if (!refill())
            break;
    }
    return done;
}

bool FlacDecoder::seekInternal(uint64_t frame) {
    // Must come before the seek: libFLAC calls the write callback during it, with a block cut to
    // start at the target. With 4096-frame blocks, a seek to 5000 delivers frames 5000 to 8191,
    // which the next read returns.
    impl->blockFrames = impl->blockPos = 0;
    impl->atEnd = false;
    if (!FLAC__stream_decoder_seek_absolute(impl->decoder, frame))
        return false;
    currentFrame = frame;
    return true;
}

bool FlacDecoder::seekToFrame(uint64_t frame) {
    if (!impl)
        return false;
    // Handled without libFLAC: with 1000 frames in total, a seek to 5000 puts currentFrame at
    // 1000. A total of 0 means unknown, so such a stream tries the real seek.
    if (info.totalFrames != 0 && frame >= info.totalFrames) {
        impl->blockFrames = impl->blockPos = 0;
        impl->atEnd = true;
        currentFrame = info.totalFrames;
        return true;
    }
    const uint64_t previous = currentFrame;
    if (seekInternal(frame))
        return true;
    // A failed seek can leave libFLAC in its seek-error state, which has to be flushed before it
    // decodes or seeks again.
    FLAC__stream_decoder_flush(impl->decoder);
    if (!seekInternal(previous)) {
        FLAC__stream_decoder_flush(impl->decoder);
        impl->blockFrames = impl->blockPos = 0;
        impl->atEnd = true;
    }
    // False even when the old position was restored, as the requested frame was not reached.
    return false;
}

} // namespace Dvk
