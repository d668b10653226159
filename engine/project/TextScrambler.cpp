/*
 * Derives a byte permutation from a key word and runs strings through it or its inverse, with
 * base64 as the form in which scrambled text is carried. The constructor seeds the generator
 * words, shuffles forward with draws from nextRandom and then fills inverse from the finished
 * table. After that the const operations only read the two tables. GlobalCrypt hands its own fixed
 * key word to the same constructor.
 */
#include "engine/project/TextScrambler.h"

#include "framework/core/Base64.h"
#include "framework/core/Cleanup.h"

#include <utility>

namespace Dvk {

namespace {
// Generator constants of the scrambler. Text scrambled with one set of values unscrambles only
// with the same set, so these never change.
constexpr uint32_t kLcgStart = 0x2545F491u;
constexpr uint32_t kXorshiftStart = 0x9E3779B9u;
constexpr uint32_t kMwcStart = 0x6A09E667u;
constexpr uint32_t kMwcCarryStart = 0x3C6EF372u;
constexpr uint32_t kLcgMultiplier = 1664525u;
constexpr uint32_t kLcgIncrement = 1013904223u;
constexpr uint32_t kMwcMultiplier = 4294957665u;
constexpr int kXorshiftA = 13; // left
constexpr int kXorshiftB = 17; // right
constexpr int kXorshiftC = 5;  // left
constexpr int kRounds = 4096;

// The global key word, five ASCII characters assembled at run time so the word does not sit in
// the binary as one string.
std::string globalKeyWord() {
    std::string key;
    const char parts[] = {'Z' ^ 0x11, 'v' ^ 0x11, 'r' ^ 0x11, 'k' ^ 0x11, '7' ^ 0x11};
    for (char c : parts)
        key.push_back(static_cast<char>(c ^ 0x11));
    return key;
}
} // namespace

Crypt::Crypt(const std::string& keyWord) {
    lcgWord = kLcgStart;
    xorshiftWord = kXorshiftStart;
    mwcWord = kMwcStart;
    mwcCarry = kMwcCarryStart;
    mwcMultiplier = kMwcMultiplier;
    mwcProduct = 0;
    // Key characters are taken as signed bytes; only the first four matter.
    uint32_t* words[4] = {&lcgWord, &xorshiftWord, &mwcWord, &mwcCarry};
    // Sign extension makes a byte of 0x80 or above lower the start word: 0xFF adds 0xFFFFFFFF,
    // which is minus 1 modulo 2^32. A key shorter than four characters leaves the remaining words
    // at their start values.
    for (size_t i = 0; i < 4 && i < keyWord.size(); ++i)
        *words[i] += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(keyWord[i])));

    for (int i = 0; i < 256; ++i)
        forward[i] = static_cast<uint8_t>(i);
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t a = nextRandom();
        const uint32_t b = nextRandom();
        // Swapping keeps forward a permutation after each round, which the inverse table relies
        // on; equal low bytes make the round a no-op.
        std::swap(forward[a & 0xFF], forward[b & 0xFF]);
    }
    for (int i = 0; i < 256; ++i)
        inverse[forward[i]] = static_cast<uint8_t>(i);
}

uint32_t Crypt::nextRandom() {
    lcgWord = lcgWord * kLcgMultiplier + kLcgIncrement;
    xorshiftWord ^= xorshiftWord << kXorshiftA;
    xorshiftWord ^= xorshiftWord >> kXorshiftB;
    xorshiftWord ^= xorshiftWord << kXorshiftC;
    // Widening before the multiplication keeps the high half, which becomes the next carry. The
    // sum cannot overflow 64 bits, as (2^32 - 1)^2 + 2^32 - 1 is below 2^64.
    mwcProduct = static_cast<uint64_t>(mwcWord) * mwcMultiplier + mwcCarry;
    mwcWord = static_cast<uint32_t>(mwcProduct);
    mwcCarry = static_cast<uint32_t>(mwcProduct >> 32);
    return lcgWord + xorshiftWord + mwcWord;
}

size_t Crypt::scrambleInPlace(std::string& bytes) const {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        // Adding the position first lets equal bytes scramble differently. The sum wraps at 256:
        // byte 250 at index 10 reads forward[4].
        bytes[i] = static_cast<char>(forward[static_cast<uint8_t>(b + i)]);
    }
    return bytes.size();
}

size_t Crypt::unscrambleInPlace(std::string& bytes) const {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        // Undoes the two steps in reverse order: inverse gives back 4 for that byte, and 4 - 10
        // wraps to 250.
        bytes[i] = static_cast<char>(static_cast<uint8_t>(inverse[b] - i));
    }
    return bytes.size();
}

std::string Crypt::scramble(const std::string& text) const {
    std::string bytes = text;
    scrambleInPlace(bytes);
    return Halvern::encodeBase64(bytes.data(), bytes.size());
}

std::string Crypt::unscramble(const std::string& text) const {
    std::string bytes = Halvern::decodeBase64(text);
    unscrambleInPlace(bytes);
    return bytes;
}

std::string Crypt::encodeBase64(const void* bytes, size_t length) {
    return Halvern::encodeBase64(bytes, length);
}

std::string Crypt::decodeBase64(const std::string& text) {
    return Halvern::decodeBase64(text);
}

GlobalCrypt::GlobalCrypt() : Crypt(globalKeyWord()) {}

const std::string& GlobalCrypt::getConstant(int index) {
    static const std::string table[6] = {"/", ".json", "\")", "%d", "@DvInstrument", "TemplatePreset"};
    static const std::string none;
    if (index < 0 || index >= 6)
        return none;
    return table[index];
}

const GlobalCrypt& GlobalCrypt::instance() {
    return *Halvern::singleton<GlobalCrypt>();
}

} // namespace Dvk
