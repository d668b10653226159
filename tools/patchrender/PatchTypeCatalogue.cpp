/*
 * Turns what the module factory knows into text: a listing of its types, a description of one
 * type, and suggestions for a name it does not have. A description adds one part to a temporary
 * patch host and reads the rows and properties from that live module, so the values printed as
 * defaults are the ones a new part reports. Suggestions need no module, as they compare the asked
 * name with the factory's names. No state is kept between calls.
 */
#include "tools/patchrender/PatchTypeCatalogue.h"

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zorv::patchrender {

namespace {

using Vantor::Q6Z::xrDSP;
using Vantor::Q6Z::xrParameterEntry;
using Vantor::Q6Z::xrParameterType;
namespace PatchXmlText = Vantor::Q6Z::PatchXmlText;

constexpr std::size_t kTextSize = 72;

// The value as the row shows it: with its unit, or the bare text (an option's), blanks trimmed.
std::string displayText(const xrParameterType& type, float x, bool withUnit = true) {
    // Zero-filled, so the text is empty rather than undefined if the call below writes nothing.
    char buffer[kTextSize] = {};
    if (withUnit)
        type.valueWithUnit(buffer, sizeof buffer, x);
    else
        type.valueText(buffer, sizeof buffer, x);
    std::string text = buffer;
    // Only trailing spaces go, and the empty test keeps back() valid when the text is all spaces.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string numberText(float x) {
    char buffer[kTextSize] = {};
    PatchXmlText::formatNumber(buffer, sizeof buffer, x);
    return buffer;
}

// The element a document writes the row as: its id, or a value element carrying the id when the
// id is no element name ("LFO1 Speed").
std::string elementName(const char* id) {
    if (PatchXmlText::isElementName(id))
        return id;
    return std::string(PatchXmlText::kValueElement) + " " + PatchXmlText::kValueIdAttribute + "=\"" + id + "\"";
}

// A typed row: its kind, what the element's text holds, and the default.
void printTypedRow(std::FILE* out, const xrParameterType& type, float current) {
    // The tests below depend on their order: each return leaves the later branches a narrower
    // case, and the last two can rely on a count of at least 1.
    int optionCount = 0;
    const char* const* options = type.getOptions(optionCount);
    constexpr int kOptionListKind = 17;
    // Must come before the count test, or an option row whose list is not available and whose
    // count is 0 would be printed as continuous.
    if (type.getKind() == kOptionListKind && (options == nullptr || optionCount <= 0)) {
        std::fprintf(out, "option  text  (its options are read from the part's content)\n");
        return;
    }
    // Without steps there is no whole number to print, so the range is 0..1 and the texts at both
    // ends show what it stands for.
    if (type.getCount() <= 0) {
        std::fprintf(out, "continuous  0..1 (%s .. %s)  default %s (%s)\n", displayText(type, 0.0f).c_str(),
                     displayText(type, 1.0f).c_str(), numberText(current).c_str(), displayText(type, current).c_str());
        return;
    }
    if (options != nullptr && optionCount > 0) {
        // The default is asked for without its unit so that it reads like the bare option texts
        // listed after it.
        std::fprintf(
            out, "option  text  default %s  options:", quotedText(displayText(type, current, false).c_str()).c_str());
        // The format supplies the space and k the comma, giving "A", "B". A null entry prints as
        // "" and so keeps its place in the list.
        for (int k = 0; k < optionCount; ++k)
            std::fprintf(out, "%s %s", k == 0 ? "" : ",", quotedText(options[k] != nullptr ? options[k] : "").c_str());
        std::fputc('\n', out);
        return;
    }
    // The count is the number of steps, one less than the number of values: an offset of 1 and a
    // count of 3 give 1..4.
    const int low = type.getOffset();
    const int high = low + type.getCount();
    if (type.getCount() == 1) {
        std::fprintf(out, "on/off  %d or %d (or On/Off)  default %d (%s)\n", low, high, type.normalisedToIndex(current),
                     displayText(type, current).c_str());
        return;
    }
    std::fprintf(out, "stepped  whole number %d..%d (%s .. %s)  default %d\n", low, high,
                 displayText(type, 0.0f).c_str(), displayText(type, 1.0f).c_str(), type.normalisedToIndex(current));
}

// The current value passed on as the default is one only while nothing has set a parameter, so the
// module must be freshly made.
void printRows(std::FILE* out, const xrDSP& module) {
    std::fprintf(out, "rows:\n");
    const int64_t count = module.getCount(1);
    for (int64_t i = 0; i < count; ++i) {
        const xrParameterEntry* row = module.getParameterInfo(i);
        // A document has no way to address a row without an id. Skipping it leaves i untouched, so
        // entry and value still belong together.
        if (row == nullptr || row->id == nullptr || row->id[0] == '\0')
            continue;
        std::fprintf(out, "  <%s>  ", elementName(row->id).c_str());
        if (row->type != nullptr)
            printTypedRow(out, *row->type, module.getParameter(i));
        else if (row->group == Vantor::Q6Z::Q6PatchParameters::kText)
            std::fprintf(out, "text  any text\n");
        else
            std::fprintf(out, "data  pairs of hexadecimal digits\n");
    }
}

// The properties the module names for documents (PatchXmlText::kDocumentPropertiesId), each
// with what it holds.
void printProperties(std::FILE* out, const char* typeName, xrDSP& module) {
    int64_t size = 0;
    const void* list = module.getProperty(static_cast<uint64_t>(PatchXmlText::kDocumentPropertiesId), size);
    // The size is in bytes: 12 bytes make three ids. A missing list counts as none, and then no
    // heading is printed either.
    const int64_t count = list != nullptr ? size / static_cast<int64_t>(sizeof(int32_t)) : 0;
    if (count <= 0)
        return;
    std::fprintf(out, "properties (text):\n");
    for (int64_t k = 0; k < count; ++k) {
        int32_t id = 0;
        std::memcpy(&id, static_cast<const char*>(list) + k * static_cast<int64_t>(sizeof id), sizeof id);
        // Going through uint32_t stops sign extension: an id of -1 becomes 0xFFFFFFFF, not a
        // 64-bit value with all bits set.
        const std::string idText = PatchXmlText::formatPropertyId(static_cast<uint64_t>(static_cast<uint32_t>(id)));
        const char* meaning = propertyMeaning(typeName, idText);
        std::fprintf(out, "  <%s %s=\"%s\">  %s\n", PatchXmlText::kPropertyElement, PatchXmlText::kValueIdAttribute,
                     idText.c_str(), meaning != nullptr ? meaning : "a text the part keeps");
    }
}

} // namespace

// Type and id must both match exactly, and typeName must not be null. The result points to a
// literal, so it stays valid; null makes printProperties use its general wording.
const char* propertyMeaning(const char* typeName, const std::string& idText) noexcept {
    struct Meaning {
        const char* type;
        const char* id;
        const char* text;
    };
    // Every property a type lists for documents; PatchTypeCatalogueTest checks that none is
    // missing here.
    static constexpr Meaning kMeanings[] = {
        {"DrumSynth", "284",
         "content folder: the folder (relative to the content folder) holding the models "
         "(<Instrument>/<Model>.adss) and the recordings (Noises/)"},
        {"GranularSynth", "cntf", "content folder: the folder (relative to the content folder) holding the sample"},
        {"GranularSynth", "smpl", "sample: the WAV file in the content folder the grains are taken from"},
        {"FM6", "703", "content folder: the folder (relative to the content folder) holding the attack samples"},
    };
    for (const Meaning& m : kMeanings)
        if (std::strcmp(m.type, typeName) == 0 && idText == m.id)
            return m.text;
    return nullptr;
}

// The text must not be null; callers with a pointer that may be null pass "" instead.
std::string quotedText(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        // As a signed char, a byte of 0x80 or more would be negative and pass the < 0x20 test.
        // Unsigned, the bytes of UTF-8 letters are copied unchanged.
        const auto byte = static_cast<unsigned char>(*c);
        if (*c == '"' || *c == '\\') {
            quoted += '\\';
            quoted += *c;
        } else if (*c == '\n') {
            quoted += "\\n";
        } else if (*c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            quoted += hex;
        } else {
            quoted += *c;
        }
    }
    return quoted + "\"";
}

namespace {

// Letters compared without case.
bool sameIgnoringCase(const std::string& a, const std::string& b) noexcept {
    // Comparing sizes first keeps std::equal from reading past the end of b. The casts are needed
    // because tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The edit distance of both texts without case (insertions, deletions, substitutions).
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: row[j] is the cost of turning the letters of a read
    // so far into the first j letters of b. It starts with no letters read, which takes j
    // insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the inner loop has already overwritten
        // when it needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // The three candidates drop a letter of a, insert a letter of b, or go on from the
            // diagonal, which costs 1 only if the letters differ.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::vector<std::string> nearestTypeNames(const char* typeName, int count) {
    using Vantor::Q6Z::ModuleFactory;
    const std::string asked = typeName != nullptr ? typeName : "";
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (int i = 0; i < ModuleFactory::getTypeCount(); ++i) {
        const char* name = ModuleFactory::getTypeName(i);
        if (name == nullptr)
            continue;
        const std::string candidate = name;
        // The same letters in another case rank first; a name containing what was asked next.
        std::size_t distance = editDistance(asked, candidate) + 2;
        // The 2 added above keeps ranks 0 and 1 free for these cases. "Drum" lies 5 edits from
        // DrumSynth and would rank 7, beyond its limit of 4, but containment makes it 1. That test
        // respects case and needs three letters, so that short input does not match many names.
        if (sameIgnoringCase(asked, candidate))
            distance = 0;
        else if (asked.size() >= 3 && candidate.find(asked) != std::string::npos)
            distance = 1;
        ranked.emplace_back(distance, candidate);
    }
    // Stable, so names of equal rank keep the factory's order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> nearest;
    // Names further than about half the asked name away are no likely meaning.
    const std::size_t limit = std::max<std::size_t>(asked.size() / 2, 2) + 2;
    // The limit includes the same added 2: "FM7" gets max(1, 2) + 2 = 4, and FM6, one edit away,
    // ranks 3 and is kept. A count of 0 or less gives an empty list.
    for (const auto& [distance, name] : ranked)
        if (static_cast<int>(nearest.size()) < count && distance <= limit)
            nearest.push_back(name);
    return nearest;
}

std::string unknownTypeMessage(const char* typeName) {
    std::string message = std::string("no type ") + quotedText(typeName != nullptr ? typeName : "") +
                          " (type names are case-sensitive; --list names them";
    const std::vector<std::string> nearest = nearestTypeNames(typeName);
    // Three names read "; did you mean A, B or C"; a single one takes only the first branch.
    for (std::size_t k = 0; k < nearest.size(); ++k)
        message += (k == 0 ? "; did you mean " : k + 1 == nearest.size() ? " or " : ", ") + nearest[k];
    return message + (nearest.empty() ? ")" : "?)");
}

const char* categoryWord(int category) noexcept {
    switch (category) {
    case Vantor::Q6Z::kQ6CategoryPatch: return "container";
    case Vantor::Q6Z::kQ6CategoryMidiPart: return "MIDI part";
    case Vantor::Q6Z::kQ6CategoryInstrument: return "instrument";
    case Vantor::Q6Z::kQ6CategoryNoteEffect: return "note effect";
    case Vantor::Q6Z::kQ6CategoryEffect: return "effect";
    default: return "unknown";
    }
}

void printTypeList(std::FILE* out) {
    using Vantor::Q6Z::ModuleFactory;
    for (int i = 0; i < ModuleFactory::getTypeCount(); ++i)
        if (const char* name = ModuleFactory::getTypeName(i))
            std::fprintf(out, "%s\t%s\n", name, categoryWord(ModuleFactory::getCategory(name)));
}

// Both failure checks come before the first output, so a false result means nothing was printed
// and the caller can write its own message.
bool printTypeDescription(std::FILE* out, const char* typeName, int sampleRate) {
    const int category = Vantor::Q6Z::ModuleFactory::getCategory(typeName);
    if (category < 0)
        return false;
    Vantor::Q6Z::PatchHost host(static_cast<float>(sampleRate), 512, 2);
    if (!host.addPart(0, typeName, typeName) || host.getPatch().getPart(0) == nullptr)
        return false;
    // Refers to the part inside the local host, so it must not be used after this function
    // returns.
    xrDSP& module = *host.getPatch().getPart(0);
    std::fprintf(out, "%s (%s)\n", typeName, categoryWord(category));
    printRows(out, module);
    printProperties(out, typeName, module);
    return true;
}

} // namespace zorv::patchrender
