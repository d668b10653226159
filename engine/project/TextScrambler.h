#pragma once
// Keyed text scrambler (`Crypt`) and its process-wide instance (`GlobalCrypt`).
//
// A permutation S of the 256 byte values is derived from a key word by a combined generator
// (linear congruential + xorshift + multiply-with-carry, summed). Scrambling maps byte i of a
// text to S[(byte + i) mod 256] and carries the result as base64 text; unscrambling reverses it.
// This is obfuscation, not encryption: it keeps casual readers out of stored text and nothing
// more. The base64 helpers are also used on their own for binary data inside JSON state.
//
// Threading: a Crypt is immutable after construction; every operation only reads S and its
// inverse, so one instance may be used from any number of threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Dvk {

class Crypt {
public:
    explicit Crypt(const std::string& keyWord);
    virtual ~Crypt() = default;

    // Bytes through the permutation, then base64 (no padding).
    std::string scramble(const std::string& text) const;
    // base64 decode, then back through the inverse permutation.
    std::string unscramble(const std::string& text) const;
    // The two byte mappings in place, without base64; both return the string's length.
    size_t scrambleInPlace(std::string& bytes) const;
    size_t unscrambleInPlace(std::string& bytes) const;

    static std::string encodeBase64(const void* bytes, size_t length);
    static std::string encodeBase64(const std::string& bytes) { return encodeBase64(bytes.data(), bytes.size()); }
    static std::string decodeBase64(const std::string& text);

    const std::array<uint8_t, 256>& permutation() const { return forward; }

private:
    uint32_t nextRandom();

    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
    // Generator state, used only while the permutation is built.
    uint32_t lcgWord = 0;
    uint32_t xorshiftWord = 0;
    uint32_t mwcWord = 0;
    uint32_t mwcCarry = 0;
    uint32_t mwcMultiplier = 0;
    uint64_t mwcProduct = 0;
};

// The process-wide scrambler with the product's fixed key word, and the small table of
// constant strings the engine takes from it.
class GlobalCrypt : public Crypt {
public:
    GlobalCrypt();

    // The index-th constant (0 "/", 1 ".json", 2 "\")", 3 "%d", 4 "@DvInstrument",
    // 5 "TemplatePreset"); an empty string for any other index. Valid for the process's life.
    static const std::string& getConstant(int index);

    // The process-wide instance, created on first use (thread-safe) and registered in the
    // cleanup list (Cleanup.h): it goes when the last plug-in instance goes, and a later use
    // creates it anew. The reference is valid until then.
    static const GlobalCrypt& instance();
};

} // namespace Dvk
