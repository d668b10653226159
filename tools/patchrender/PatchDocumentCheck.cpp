/*
 * Compares a patch document's XML with what the library can take from it and returns the
 * differences as lines of text; neither the document nor a parameter value is set here. One check
 * looks at the version and the top-level elements, one at part types the factory doesn't have, and
 * one at the elements inside each part. The last needs a patch already loaded from the same
 * document, since it pairs document parts with patch parts in order. For each element it finds the
 * row or property, then works out which value the lenient reader would settle on, so the message
 * can name it.
 */
#include "tools/patchrender/PatchDocumentCheck.h"

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "dsp/parts/xml/XmlNode.h"
#include "tools/patchrender/PatchTypeCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zorv::patchrender {

namespace {

using Vantor::Q6Z::XmlNode;
using Vantor::Q6Z::xrDSP;
using Vantor::Q6Z::xrParameterEntry;
using Vantor::Q6Z::xrParameterType;
namespace PatchXmlText = Vantor::Q6Z::PatchXmlText;

const char* textOrEmpty(const char* text) noexcept {
    return text != nullptr ? text : "";
}

// Attributes are child nodes here, and the search ends at the first child that isn't one, so it
// relies on them standing ahead of the elements. A missing attribute gives null, which callers
// must handle.
const char* attributeOf(const XmlNode& node, const char* name) noexcept {
    for (const XmlNode* a = node.getFirstChild(); a != nullptr && a->isAttributeNode(); a = a->getNext())
        if (a->hasName(name))
            return a->getValue();
    return nullptr;
}

// The row id an element stands for: its name, or the Id of a value or property element.
const char* elementId(const XmlNode& node) noexcept {
    if (node.hasName(PatchXmlText::kValueElement) || node.hasName(PatchXmlText::kPropertyElement))
        return attributeOf(node, PatchXmlText::kValueIdAttribute);
    return node.getName();
}

// Gives the index of the first row with exactly this id (case matters), or -1 when there is none
// or `id` is null, as for a value element without its Id. The INT32_MAX bound keeps the cast to
// int lossless.
int findRow(const xrDSP& module, const char* id) noexcept {
    for (int64_t i = 0; id != nullptr && i < module.getCount(1) && i <= INT32_MAX; ++i)
        if (const xrParameterEntry* row = module.getParameterInfo(i);
            row != nullptr && row->id != nullptr && std::strcmp(row->id, id) == 0)
            return static_cast<int>(i);
    return -1;
}

// The module hands out its list as raw bytes holding 32-bit ids, with `size` in bytes; a remainder
// shorter than one id is ignored. Each id is copied out with memcpy, so the list needs no
// particular alignment.
bool isDocumentProperty(xrDSP& module, uint64_t id) {
    int64_t size = 0;
    const void* list = module.getProperty(static_cast<uint64_t>(PatchXmlText::kDocumentPropertiesId), size);
    for (int64_t k = 0; list != nullptr && k < size / static_cast<int64_t>(sizeof(int32_t)); ++k) {
        int32_t listed = 0;
        std::memcpy(&listed, static_cast<const char*>(list) + k * static_cast<int64_t>(sizeof listed), sizeof listed);
        // Going through uint32_t stops a negative id from being sign-extended: -1 compares as
        // 4294967295.
        if (static_cast<uint64_t>(static_cast<uint32_t>(listed)) == id)
            return true;
    }
    return false;
}

// The texts compared as the option reader compares them: case and blanks aside.
bool sameOptionText(const char* a, const char* b) noexcept {
    // Blanks are skipped on both sides before each comparison, so "Low Pass" equals "lowpass" and
    // trailing blanks don't count. The unsigned char casts are needed because isspace and tolower
    // are undefined for negative values.
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*a)))
            ++a;
        while (std::isspace(static_cast<unsigned char>(*b)))
            ++b;
        // When one text ends, they're equal only if the other has ended too.
        if (*a == '\0' || *b == '\0')
            return *a == *b;
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
        ++a;
        ++b;
    }
}

// True only when the whole text is one decimal number, with blanks allowed around it: "12 "
// passes, "2.5" and "" don't. A number too large for long comes back as the nearest limit, so the
// caller's range check still reports it.
bool wholeNumber(const char* text, long& value) noexcept {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    while (end != text && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    return end != text && *end == '\0';
}

// What is wrong with a typed row's text; empty when the row takes it as it stands.
std::string typedValueProblem(const xrParameterEntry& row, const char* text) {
    // The caller must have made sure that the row has a type.
    const xrParameterType& type = *row.type;
    char shown[72] = {};
    // A type without steps takes a normalised number. Empty text leaves `end` null and is reported
    // as no number; the isfinite test catches "nan" and "inf", which strtod accepts.
    if (type.getCount() <= 0) {
        char* end = nullptr;
        const double value = text[0] != '\0' ? std::strtod(text, &end) : 0.0;
        while (end != nullptr && std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (end == nullptr || end == text || *end != '\0' || !std::isfinite(value))
            return std::string("\"") + text + "\" is no number (a normalised value 0..1 is expected)";
        if (value < 0.0 || value > 1.0)
            return std::string(text) + " is outside 0..1, taken as " + (value < 0.0 ? "0" : "1");
        return {};
    }
    int optionCount = 0;
    if (type.getOptions(optionCount) != nullptr && optionCount > 0) {
        // As the patch reads and writes option texts (a repeated or blank one with its index).
        const float chosen = Vantor::Q6Z::PatchXmlText::readOptionText(type, text, row.defaultValue);
        // The text is read to a value and that value written back as text. If the result differs
        // from what the document says, the reader didn't recognise the option, and `shown` is what
        // it chose instead.
        Vantor::Q6Z::PatchXmlText::formatOptionText(shown, sizeof shown, type, chosen);
        if (sameOptionText(text, shown))
            return {};
        return std::string("\"") + text + "\" is not one of its options, taken as \"" + shown + "\"";
    }
    // Both ends belong to the range, so a count of 48 with offset -24 allows the 49 values
    // -24..24.
    const long low = type.getOffset();
    const long high = low + type.getCount();
    long value = 0;
    if (wholeNumber(text, value)) {
        if (value >= low && value <= high)
            return {};
        return std::string(text) + " is outside " + std::to_string(low) + ".." + std::to_string(high) + ", taken as " +
               std::to_string(value < low ? low : high);
    }
    // A type with a single step has just two values, so switch words are accepted in any case.
    if (type.getCount() == 1)
        for (const char* word : {"on", "off", "true", "false", "yes", "no"})
            if (strcasecmp(text, word) == 0)
                return {};
    // The reader takes the whole number a text starts with ("2.5" is 2), else the row's default.
    char* end = nullptr;
    const long leading = std::strtol(text, &end, 10);
    // With a range of 0..64, "2.5" is reported as taken as 2 and "70x" as 64; "abc" has no leading
    // number and falls back to the row's default.
    const long taken = end != text ? std::clamp(leading, low, high) : type.normalisedToIndex(row.defaultValue);
    return std::string("\"") + text + "\" is no whole number " + std::to_string(low) + ".." + std::to_string(high) +
           ", taken as " + std::to_string(taken);
}

// The problem of one element of a part; empty when the part takes it.
std::string elementProblem(xrDSP& module, const XmlNode& node) {
    const char* id = elementId(node);
    const char* text = textOrEmpty(node.getValue());
    // Property elements are settled before the row search, because their Id is looked up in the
    // module's property list and not among its rows.
    if (node.hasName(PatchXmlText::kPropertyElement)) {
        uint64_t property = 0;
        if (id == nullptr || !PatchXmlText::readPropertyId(id, property) || !isDocumentProperty(module, property))
            return std::string("<") + PatchXmlText::kPropertyElement + " Id=\"" + textOrEmpty(id) +
                   "\"> is no property of this type, ignored";
        return {};
    }
    const int index = findRow(module, id);
    if (index < 0) {
        if (node.hasName(PatchXmlText::kValueElement))
            return std::string("<") + PatchXmlText::kValueElement + " Id=\"" + textOrEmpty(id) +
                   "\"> is no row of this type, ignored";
        return std::string("<") + textOrEmpty(id) + "> is no row of this type, ignored";
    }
    const xrParameterEntry* row = module.getParameterInfo(index);
    // A row without a type gives nothing to check the text against, so it passes without a
    // message.
    if (row == nullptr || row->type == nullptr)
        return {};
    const std::string problem = typedValueProblem(*row, text);
    return problem.empty() ? problem : "<" + std::string(textOrEmpty(id)) + "> " + problem;
}

// A Version the reader knows: none, or 1 with any minor number ("1", "1.0", "1.2").
bool knownVersion(const char* version) noexcept {
    if (version == nullptr)
        return true;
    if (version[0] != '1')
        return false;
    if (version[1] == '\0')
        return true;
    // A dot needs at least one digit after it and only digits follow: "1." and "1.2.3" are
    // refused, and so is "10", which has no dot in second place.
    if (version[1] != '.' || version[2] == '\0')
        return false;
    for (const char* c = version + 2; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

bool startsWith(const char* text, const char* prefix) noexcept {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// An element the patch itself reads at the top of a document.
bool knownTopElement(const XmlNode& node, const xrDSP& patch) noexcept {
    for (const char* name : {"Q6Part", "Q6Assign", "Q6System"})
        if (node.hasName(name))
            return true;
    const char* name = textOrEmpty(node.getName());
    // Only the start of the name is compared, so any ending is accepted, such as "KnobName3".
    if (startsWith(name, "CCName") || startsWith(name, "KnobName") || startsWith(name, "KeyName"))
        return true;
    return findRow(patch, elementId(node)) >= 0;
}

} // namespace

std::vector<std::string> documentProblems(const XmlNode& patchRoot, const Vantor::Q6Z::Q6Patch& patch) {
    std::vector<std::string> problems;
    // `version` can't be null when the message is built, since a missing Version counts as known.
    if (const char* version = attributeOf(patchRoot, "Version"); !knownVersion(version))
        problems.push_back(std::string("the patch's Version \"") + version +
                           "\" is not one this renderer reads (it reads 1.x)");
    int parts = 0;
    for (const XmlNode* node = patchRoot.getFirstChild(); node != nullptr; node = node->getNext()) {
        if (node->isAttributeNode())
            continue;
        if (!knownTopElement(*node, patch)) {
            problems.push_back(std::string("<") + textOrEmpty(node->getName()) +
                               "> is no element of a patch (Q6Part, Q6Assign, Q6System or a patch row)");
            continue;
        }
        // Every part element counts, whatever its Type; a part of unknown type is reported by
        // unknownPartTypes and doesn't make the document unplayable here.
        parts += node->hasName("Q6Part") ? 1 : 0;
    }
    if (parts == 0)
        problems.emplace_back("the patch has no part (<Q6Part Type=\"...\">): there is nothing to render");
    return problems;
}

std::vector<std::string> unknownPartTypes(const XmlNode& patchRoot) {
    std::vector<std::string> lines;
    for (const XmlNode* node = patchRoot.getFirstChild(); node != nullptr; node = node->getNext()) {
        if (node->isAttributeNode() || !node->hasName("Q6Part"))
            continue;
        const char* type = attributeOf(*node, "Type");
        // The null test must come first so that the factory is asked only about a real name; a
        // negative category means it doesn't have the type.
        if (type == nullptr || Vantor::Q6Z::ModuleFactory::getCategory(type) < 0)
            lines.push_back(std::string("part \"") + textOrEmpty(attributeOf(*node, "Name")) +
                            "\": " + (type == nullptr ? std::string("no Type") : unknownTypeMessage(type)));
    }
    return lines;
}

// `next` is the patch part awaiting its document element and moves on only when the types agree.
// If the document lists types A, X, B and the patch made A and B, X is compared with B and
// skipped, then B still finds its partner.
std::vector<std::string> checkPatchDocument(const XmlNode& patchRoot, Vantor::Q6Z::Q6Patch& patch) {
    std::vector<std::string> problems;
    int next = 0;
    for (const XmlNode* part = patchRoot.getFirstChild(); part != nullptr; part = part->getNext()) {
        if (part->isAttributeNode() || !part->hasName("Q6Part"))
            continue;
        const char* type = attributeOf(*part, "Type");
        if (type == nullptr || next >= patch.getPartCount() ||
            std::strcmp(type, textOrEmpty(patch.getPartType(next))) != 0)
            continue; // a part the patch did not make
        xrDSP* module = patch.getPart(next);
        const std::string where = std::string("part \"") + textOrEmpty(patch.getPartName(next)) + "\" (" + type + "): ";
        // Advanced before the null test, so a missing module doesn't shift the pairing of the
        // parts after it.
        ++next;
        if (module == nullptr)
            continue;
        for (const XmlNode* node = part->getFirstChild(); node != nullptr; node = node->getNext()) {
            // Assignments are neither rows nor properties, so checking them would report each one
            // as unknown.
            if (node->isAttributeNode() || node->hasName("Q6Assign"))
                continue;
            const std::string problem = elementProblem(*module, *node);
            if (!problem.empty())
                problems.push_back(where + problem);
        }
    }
    return problems;
}

} // namespace zorv::patchrender
