// zorv-patchrender's catalogue of types: every property a type lists for documents has its
// meaning, option texts are quoted so they read back unambiguously, and a misspelt type name is
// answered with the names meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/patchrender/PatchTypeCatalogue.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(PatchTypeCatalogue, EveryDocumentPropertyOfEveryTypeHasItsMeaning) {
    int properties = 0;
    // Walks every type index the factory reports. Each type that can be added to a host is asked
    // for its own list of document properties, and each id in that list must have a meaning.
    for (int t = 0; t < ModuleFactory::getTypeCount(); ++t) {
        const char* type = ModuleFactory::getTypeName(t);
        // The host is new for each type, so part 0 can only be the type being checked.
        PatchHost host(44100.0f, 64, 2);
        // Types without a name, or that leave slot 0 empty, are passed over and do not count as
        // failures.
        if (type == nullptr || !host.addPart(0, type, type) || host.getPatch().getPart(0) == nullptr)
            continue;
        int64_t size = 0;
        const void* list =
            host.getPatch().getPart(0)->getProperty(static_cast<uint64_t>(PatchXmlText::kDocumentPropertiesId), size);
        // The size is in bytes and the list is packed 32-bit ids, so 12 bytes are three ids. A
        // null list gives no rounds.
        for (int64_t k = 0; list != nullptr && k < size / static_cast<int64_t>(sizeof(int32_t)); ++k) {
            int32_t id = 0;
            std::memcpy(&id, static_cast<const char*>(list) + k * static_cast<int64_t>(sizeof id), sizeof id);
            // Going through uint32_t stops sign extension: an id of -1 becomes 0xFFFFFFFF and not
            // a value with all 64 bits set.
            const std::string idText = PatchXmlText::formatPropertyId(static_cast<uint64_t>(static_cast<uint32_t>(id)));
            EXPECT_NE(nullptr, zorv::patchrender::propertyMeaning(type, idText)) << type << " " << idText;
            ++properties;
        }
    }
    // Without this floor the test would pass even if every type had been skipped or had listed
    // nothing.
    EXPECT_GE(properties, 4);
}

TEST(PatchTypeCatalogue, TextsAreQuotedAndNamesAnsweredWithTheNearest) {
    const std::pair<const char*, const char*> quoted[] = {{"Brit", "\"Brit\""},   {"1x8\"", "\"1x8\\\"\""},
                                                          {"a\\b", "\"a\\\\b\""}, {"two\nlines", "\"two\\nlines\""},
                                                          {"\x01", "\"\\x01\""},  {"", "\"\""}};
    for (const auto& [text, shown] : quoted)
        EXPECT_EQ(shown, zorv::patchrender::quotedText(text));
    struct Case {
        const char* asked;
        const char* first;
    };
    // The slips covered are wrong letter case and a single dropped letter. Only the first answer
    // is compared, since more names may follow it.
    const Case cases[] = {
        {"j106", "J106"}, {"Compresor", "Compressor"}, {"sh101", "SH101"}, {"TrancGate", "TranceGate"}};
    for (const Case& c : cases) {
        const std::vector<std::string> nearest = zorv::patchrender::nearestTypeNames(c.asked);
        ASSERT_FALSE(nearest.empty()) << c.asked;
        EXPECT_EQ(c.first, nearest.front()) << c.asked;
    }
    // A name far from every type gets no suggestion at all, not the least distant one.
    EXPECT_TRUE(zorv::patchrender::nearestTypeNames("Qqqqqqqqqqqqqqqqqqqqqq").empty());
}

} // namespace ZORV_TEST_FILE
