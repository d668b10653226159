/*
 * Compresses state text with zlib and unwraps it again within limits on size and nesting. A cheap
 * look at the length and first byte decides whether text is inflated at all; the zlib stream
 * itself is verified only while inflating. Unpacking runs the single-stream inflater in a loop
 * until the result no longer looks compressed. The diagnosis for log lines repeats that unpacking
 * and then checks the JSON without building a value.
 */
#include "framework/core/JsonStateText.h"

#include "framework/core/JsonHelpers.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace Halvern {

// Text such as "xyz" also passes and is then rejected by the inflater, while "x" alone goes on to
// the JSON parser.
bool isCompressedStateText(const std::string& text) {
    return text.size() > 2 && text[0] == 'x';
}

bool deflateStateText(const std::string& text, std::string& out) {
    out.clear();
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    // deflateBound gives the worst-case size for a single-call compression.
    out.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // zlib counts in 32 bits, so the casts above may have cut the sizes. Both are tested first,
    // and the short circuit keeps deflate from running on cut counts. Z_STREAM_END means that the
    // one call consumed all input and wrote the trailer.
    const bool ok = text.size() <= UINT_MAX && out.size() <= UINT_MAX && deflate(&stream, Z_FINISH) == Z_STREAM_END;
    // Read before deflateEnd, while the stream still holds the total.
    const size_t written = stream.total_out;
    deflateEnd(&stream);
    if (!ok) {
        out.clear();
        return false;
    }
    out.resize(written);
    return true;
}

bool inflateStateText(const std::string& compressed, std::string& out, size_t maxBytes) {
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) // zlib header required, 32 KiB window
        return false;
    const size_t chunk = 64 * 1024;
    size_t fed = 0;
    int result = Z_OK;
    char buffer[chunk];
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (fed == compressed.size())
                break; // truncated
            // Input is handed over in pieces of at most 1 GiB so that the count fits zlib's 32-bit
            // avail_in.
            const size_t take = std::min<size_t>(compressed.size() - fed, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
            stream.avail_in = static_cast<uInt>(take);
            fed += take;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            break;
        const size_t produced = chunk - stream.avail_out;
        // out never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100000, a
        // first full chunk of 65536 leaves room for 34464; a second full chunk is refused before
        // it is appended.
        if (produced > maxBytes - out.size()) {
            result = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, produced);
        if (result == Z_BUF_ERROR && produced == 0 && stream.avail_in != 0)
            break; // no progress possible
    }
    inflateEnd(&stream);
    // Leaving the loop early, by truncation, damage or the size limit, ends here, and the partial
    // output is released.
    if (result != Z_STREAM_END) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    return true;
}

bool unpackStateText(const std::string& text, std::string& out, std::string& error, size_t maxBytes) {
    error.clear();
    if (!isCompressedStateText(text)) {
        out = text;
        return true;
    }
    std::string current;
    const std::string* source = &text;
    for (int level = 0; level < kMaxStateTextNesting; ++level) {
        std::string inflated;
        if (!inflateStateText(*source, inflated, maxBytes)) {
            error = "compressed state text cannot be inflated";
            out.clear();
            return false;
        }
        // Each layer is inflated into its own string because source may point at current; the swap
        // then frees the previous layer. The limit maxBytes applies to each layer separately.
        // Eight layers succeed, while a ninth leaves the loop with the nesting error.
        current.swap(inflated);
        source = &current;
        if (!isCompressedStateText(current)) {
            out.swap(current);
            return true;
        }
    }
    error = "compressed state text is nested too deeply";
    out.clear();
    return false;
}

// Meant for text already refused: even a usable state such as {} gets the last message, while [1]
// gives "not a JSON object".
std::string stateTextProblem(const std::string& text) {
    std::string inflated;
    std::string error;
    const std::string* plain = &text;  // plain text is checked where it lies
    if (isCompressedStateText(text)) {
        if (!unpackStateText(text, inflated, error))
            return error.empty() ? "cannot be inflated" : error;
        plain = &inflated;
    }
    // Checked, not parsed: the log line needs no value.
    bool isObject = false;
    if (!checkJson(*plain, error, &isObject))
        return "not JSON: " + error;
    if (!isObject)
        return "not a JSON object";
    return "not a state this engine reads";
}

} // namespace Halvern
