#pragma once
// Vantor::Q6Z::ParameterNameStore: owns the texts of generated parameter tables. Instruments
// whose rows are numbered ("Ratio3", "FM24", "LFO1 Speed") build their names at construction
// and point their xrParameterEntry rows at the characters the store hands out, just as a
// static row points at a literal.
//
// Every text is a separate heap string that is never changed, moved or freed before the store
// is destroyed: growing the array moves only the pointers, so every pointer handed out stays
// valid for the store's lifetime. No lookup or deduplication: the same text added twice is
// stored twice.
//
// Threading: written only while its owner is being built, on the constructing thread; read
// afterwards from any thread through the pointers it handed out (the texts never change).

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor::Q6Z {

class ParameterNameStore {
public:
    ParameterNameStore() noexcept = default;
    ~ParameterNameStore();
    ParameterNameStore(const ParameterNameStore&) = delete;
    ParameterNameStore& operator=(const ParameterNameStore&) = delete;

    // Each operation stores one new text and answers its NUL-terminated characters. Allocation
    // failures throw (bad_alloc, length_error); texts added before stay owned by the store.
    const char* add(const std::string& text);
    // `text` then n in decimal ("Ratio", 3 → "Ratio3").
    const char* addNumbered(const char* text, uint64_t n);
    // `text`, n, m ("FM", 2, 4 → "FM24").
    const char* addNumberedPair(const char* text, uint64_t n, uint64_t m);
    // `text`, n, `suffix` ("LFO", 1, " Speed" → "LFO1 Speed").
    const char* addNumberedSuffix(const char* text, uint64_t n, const char* suffix);

    std::size_t size() const noexcept { return texts.size(); }

private:
    const char* store(std::string&& text);

    std::vector<std::string*> texts;
};

} // namespace Vantor::Q6Z
