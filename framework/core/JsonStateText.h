#pragma once
// State text: plain JSON text, or a zlib stream (RFC 1950) whose inflated content is such
// text. A zlib stream made here always begins with the byte "x" (0x78) and plain JSON never
// does; text longer than 2 bytes that begins with "x" is therefore taken as compressed.
//
// Inflating is bounded: each stream may inflate to at most `maxBytes` (256 MiB by default)
// and compressed text nested inside compressed text is unwrapped at most
// kMaxStateTextNesting times, so a hostile chunk cannot exhaust memory or recurse without
// end. Unwrapping is a loop, not a recursion.
//
// Threading: pure functions.

#include <cstddef>
#include <string>

namespace Halvern {

constexpr size_t kMaxInflatedStateTextBytes = size_t(256) << 20;
constexpr int kMaxStateTextNesting = 8;

// True when the text is to be inflated: longer than 2 bytes and beginning with "x".
bool isCompressedStateText(const std::string& text);

// Deflates the text into a zlib stream. False (and `out` empty) when compression fails.
bool deflateStateText(const std::string& text, std::string& out);

// Inflates one zlib stream into `out`. False when the stream is damaged, truncated or would
// inflate to more than `maxBytes`; `out` is then empty. Bytes after the end of the stream are
// ignored.
bool inflateStateText(const std::string& compressed, std::string& out,
                      size_t maxBytes = kMaxInflatedStateTextBytes);

// Inflates compressed state text, again while the result is itself compressed, and leaves the
// plain text in `out` (plain input is copied). False with a reason in `error` when a stream
// fails to inflate, is too large or is nested more than kMaxStateTextNesting deep.
bool unpackStateText(const std::string& text, std::string& out, std::string& error,
                     size_t maxBytes = kMaxInflatedStateTextBytes);

// Why a state text cannot be applied, as far as the text alone tells: it does not inflate, it
// is not JSON (with the parser's message) or not a JSON object; otherwise "not a state this
// engine reads" (the reader refused what it found). For log lines after a refusal.
std::string stateTextProblem(const std::string& text);

} // namespace Halvern
