/*
 * Builds a sample from a text description: the text is parsed into pieces, one zeroed float buffer
 * is sized to span them, and each piece's file is mixed into it. The constructor fixes the channel
 * count, frame count and buffer before it calls addPiece, which relies on all three to place and
 * bound its writes. A description that fails a check leaves frames at 0, while a piece whose file
 * cannot be opened or read leaves its stretch as it was. Overlapping pieces are summed.
 */
#include "dsp/parts/content/ProToolsRegion.h"

#include "dsp/parts/content/SampleConversion.h"
#include "dsp/parts/content/SampleFile.h"
#include "dsp/parts/util/ByteOrder.h"
#include "dsp/parts/util/FileUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::Q6Z {

// start and end are frames in the source file, end exclusive. destination is kept as written, so
// it can be negative until the smallest one is subtracted.
struct ProToolsRegion::Piece {
    int64_t destination = 0;
    int64_t start = 0;
    int64_t end = 0;
    std::string path;
    int channel = 0;
};

namespace {

// A decimal number (optional '-') at `text`; advances past it. False when no digit follows.
bool regionNumber(const char*& text, int64_t& value) {
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits past this bound are consumed but dropped, so a long number is cut instead of
        // overflowing and later sums of such values still fit 64 bits.
        if (v < (int64_t{1} << 40))
            v = v * 10 + (*p - '0');
        ++p;
    }
    value = negative ? -v : v;
    text = p;
    return true;
}

// 0 for ".L."/".Ls.", 1 for ".R."/".Rs." before a 3-character extension; -1 otherwise (also for
// a path too short to carry them).
int regionChannelOfPath(const std::string& path) {
    const std::size_t n = path.size();
    auto endsWith = [&](const char* tag) {
        const std::size_t length = std::strlen(tag);
        // For "a.L.wav" the size is 7 and the tag's length 3, so the comparison starts at index 1,
        // where ".L." stands. The size test comes first to keep that index from wrapping below
        // zero.
        return n >= length + 3 && path.compare(n - 3 - length, length, tag) == 0;
    };
    if (endsWith(".L.") || endsWith(".Ls."))
        return 0;
    if (endsWith(".R.") || endsWith(".Rs."))
        return 1;
    return -1;
}

} // namespace

void ProToolsRegion::regionName(const char* description, char* name, int capacity) noexcept {
    if (name == nullptr || capacity <= 0)
        return;
    name[0] = 0;
    if (description == nullptr || *description != 1)
        return;
    const char* p = description + 1;
    while (static_cast<unsigned char>(*p) > ' ')
        ++p;
    if (*p == 0)
        return;
    ++p; // the one separator
    int n = 0;
    // The cast keeps bytes above 127 from counting as negative and ending the name. capacity
    // includes the terminator, so "Verse" with a capacity of 4 gives "Ver".
    while (static_cast<unsigned char>(p[n]) >= ' ' && n < capacity - 1) {
        name[n] = p[n];
        ++n;
    }
    name[n] = 0;
}

ProToolsRegion::ProToolsRegion(ContentItemOwner* owner_, const char* description)
    : Sample(nullptr, nullptr, 0, owner_) {
    frames = 0;
    if (description == nullptr || *description != 1)
        return;
    const char* p = description + 1;
    int64_t rate = 0;
    // The rate is a decimal int: a number no int holds is no rate.
    if (!regionNumber(p, rate) || rate < 40000 || rate > std::numeric_limits<int>::max())
        return;
    sampleRate = static_cast<float>(rate);

    std::vector<Piece> pieces;
    bool leftSeen = false;
    bool rightSeen = false;
    const char* line = std::strchr(p, '\n');
    while (line != nullptr) {
        const char* q = line + 1;
        // Moved on before the line is parsed, so that each continue below goes to the next line
        // and a malformed line is merely skipped.
        line = std::strchr(q, '\n');
        const char* lineEnd = line != nullptr ? line : q + std::strlen(q);
        Piece piece;
        bool ok = regionNumber(q, piece.destination);
        while (ok && *q == ' ')
            ++q;
        ok = ok && regionNumber(q, piece.start);
        while (ok && *q == ' ')
            ++q;
        ok = ok && regionNumber(q, piece.end);
        if (!ok || *q != '\t')
            continue;
        ++q;
        const char* pathEnd = q;
        while (pathEnd < lineEnd && static_cast<unsigned char>(*pathEnd) >= ' ')
            ++pathEnd;
        piece.path.assign(q, pathEnd);
        if (piece.start < 0 || piece.end < piece.start)
            continue; // a range that reads backwards or before the file
        const int channel = regionChannelOfPath(piece.path);
        piece.channel = std::max(channel, 0);
        leftSeen = leftSeen || channel == 0;
        rightSeen = rightSeen || channel == 1;
        // Until both sides are known, a line with the same three numbers as the piece before it is
        // taken as that piece's other channel. Two lines "0 0 48000" with untagged paths thus
        // become channels 0 and 1.
        if (!(leftSeen && rightSeen) && !pieces.empty()) {
            const Piece& before = pieces.back();
            if (before.destination == piece.destination && before.start == piece.start && before.end == piece.end) {
                piece.channel = 1 - before.channel;
                leftSeen = rightSeen = true;
            }
        }
        pieces.push_back(std::move(piece));
    }
    if (pieces.empty())
        return;
    channels = leftSeen && rightSeen ? 2 : 1;
    int64_t base = std::numeric_limits<int64_t>::max();
    for (const Piece& piece : pieces)
        base = std::min(base, piece.destination);
    int64_t length = 0;
    // The region ends where its last piece ends. Pieces of 500 frames at -100 and 400 frames at
    // 300 give a base of -100 and a length of 400 + 400 = 800.
    for (const Piece& piece : pieces)
        length = std::max(length, piece.destination - base + (piece.end - piece.start));
    // The second limit keeps the byte count, four per value, within an int. It matters at very
    // high rates, where 1000 seconds alone would not bound it.
    if (length <= 0 || length > 1000 * rate || length * channels > std::numeric_limits<int>::max() / 4)
        return;
    frames = static_cast<int>(length);
    storedBits = 32;
    fileBits = 32;
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    // The trailing parentheses zero the buffer. addPiece adds to what is there, and gaps between
    // pieces must be silent.
    replaceData(reinterpret_cast<char*>(new float[count]()));
    size = static_cast<int>(std::min<std::size_t>(count * 4, std::numeric_limits<int>::max()));
    for (const Piece& piece : pieces)
        addPiece(piece, base);
}

void ProToolsRegion::addPiece(const Piece& piece, int64_t destinationBase) {
    std::unique_ptr<Q6File> file(Q6File::open(piece.path.c_str(), false));
    if (file == nullptr)
        return;
    // Also picks the sample width when no usable header is found: a file too small for 3 bytes per
    // frame up to the piece's end is read as 16-bit. With an end of 1000, 2000 bytes give 16 bits
    // and 3000 give 24.
    const int64_t fileSize = file->getSize();
    Sample header(nullptr, nullptr, 0, nullptr);
    SampleFileReadDataLater reader;
    reader.load(&header, file.get(), 5, 0, true, 0.0f);

    int bits = 0;
    bool swap = false;
    bool bigEndian24 = true;
    int64_t offset = 0;
    int64_t available = 0;
    if (reader.dataSize > 0 && (header.storedBits == 16 || header.storedBits == 24)) {
        bits = header.storedBits;
        // The offset counts from the start of the sample data until available is known, and only
        // then becomes a file position. A 24-bit piece starting at frame 1000 has offset 3000;
        // 9000 data bytes leave 6000 available, and data at byte 44 moves the offset to 3044.
        offset = bits * piece.start / 8;
        swap = reader.dataSwap;
        bigEndian24 = reader.dataSwap;
        available = reader.dataSize - offset;
        offset += reader.dataPosition;
    } else {
        // No header: big-endian samples from the first byte.
        bits = fileSize < 3 * piece.end ? 16 : 24;
        offset = bits * piece.start / 8;
        swap = true;
        available = fileSize - offset;
    }
    const int bytesPerValue = bits / 8;
    int64_t wanted = bits * (piece.end - piece.start) / 8;
    if (available < wanted) {
        std::fputs(kShortFileMessage, stderr);
        // Rounded down to whole values, so 1001 bytes of 24-bit data become 999. A start beyond
        // the end of the data makes available negative, which ends as 0 and adds nothing.
        wanted = std::max<int64_t>(available, 0) / bytesPerValue * bytesPerValue;
    }
    if (wanted <= 0)
        return;
    int64_t bytes = wanted;
    std::unique_ptr<char[]> raw(loadFileData(file.get(), bytes, offset));
    if (raw == nullptr)
        return;
    // Bounded by the frames that remain after the piece's place, so the additions below stay
    // inside the buffer.
    const int64_t values = std::min<int64_t>(bytes / bytesPerValue, frames - (piece.destination - destinationBase));
    if (values <= 0)
        return;
    const int64_t destination = piece.destination - destinationBase;
    // In a mono region a lone ".R." file still carries channel 1, which would shift it by one
    // frame if it were used here.
    const int channel = channels == 2 ? piece.channel : 0;
    // Values are interleaved: in a stereo region, destination 10 on channel 1 starts at index 21
    // and goes on to 23 and 25.
    float* out = reinterpret_cast<float*>(data) + destination * channels + channel;
    if (bits == 16) {
        auto* samples = reinterpret_cast<int16_t*>(raw.get());
        if (swap)
            swapInt16Array(samples, values);
        addInt16ToFloat(out, samples, static_cast<int>(values), channels);
    } else {
        addInt24ToFloat(out, reinterpret_cast<const uint8_t*>(raw.get()), static_cast<int>(values), bigEndian24,
                        channels);
    }
}

} // namespace Vantor::Q6Z
