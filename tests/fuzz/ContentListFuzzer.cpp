// Content list files: the input is the text of an instrument's sample list (the FM synth's
// "/Attacks/list.txt", the granular synth's "list.txt"). Each reader must keep one option per
// "|"-separated entry (so option indices never shift), and every option it keeps must be a plain
// file name that stays in its folder (a trap otherwise). The granular synth's reader trims its
// entries at both ends; the FM synth's keeps every plain entry exactly as written and blanks the
// rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dsp/instruments/fm6/Fm6AttackList.h"
#include "dsp/instruments/granular/GranularSampleList.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

bool isTrimmedChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Checks one reader's options against its input; aborts on a broken rule.
template <class PlainName>
void checkOptions(std::string_view input, const std::string& options, PlainName isPlain, bool trimmed) {
    size_t entries = 0;
    for (size_t at = 0;;) {
        ++entries;
        const size_t bar = options.find('|', at);
        const std::string_view entry =
            std::string_view(options).substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (!entry.empty() && !isPlain(entry))
            std::abort();
        if (trimmed && !entry.empty() && (isTrimmedChar(entry.front()) || isTrimmedChar(entry.back())))
            std::abort();
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    size_t bars = 0;
    for (char c : input)
        bars += c == '|' ? 1 : 0;
    if (!input.empty() && entries != bars + 1)
        std::abort();
}

// The input's entries as written, those that are not plain names blanked.
std::string untouchedOptions(std::string_view input) {
    std::string options;
    if (input.empty())
        return options;
    for (size_t at = 0;;) {
        const size_t bar = input.find('|', at);
        const std::string_view entry = input.substr(at, bar == std::string_view::npos ? input.npos : bar - at);
        if (Vantor::Q6Z::FM6::Fm6AttackList::isPlainName(entry))
            options.append(entry);
        if (bar == std::string_view::npos)
            break;
        options.push_back('|');
        at = bar + 1;
    }
    return options;
}

} // namespace

int testOneInput(const uint8_t* data, size_t size) {
    using namespace Vantor::Q6Z;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string attacks = FM6::Fm6AttackList::parse(input.data(), input.size());
    checkOptions(input, attacks, [](std::string_view e) { return FM6::Fm6AttackList::isPlainName(e); }, false);
    if (attacks != untouchedOptions(input))
        std::abort();
    const std::string samples = Granular::GranularSampleList::parse(input.data(), input.size());
    checkOptions(
        input, samples, [](std::string_view e) { return Granular::GranularSampleList::isPlainName(e); }, true);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"content-list", nullptr, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
