// The style look-up of panel items: template fallback (one level), the three getter forms,
// parse results, variant choice and the registry of style objects.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/panels/Named.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Halvern::Named;
using zorv::gui::CColor;

const CColor kRed{255, 0, 0, 255};
const CColor kGreen{0, 255, 0, 255};
const CColor kBlue{0, 0, 255, 255};
const CColor kGrey{128, 128, 128, 255};

class StyleLookUp : public zorv::test::BoxStyleFixture {};

TEST_F(StyleLookUp, TemplateFallbackFollowsOneLevel) {
    // A template is not itself looked up through its own template: D has no colour, so C gets the
    // default although E has one.
    useStyle("A.template=B\nB.color=#FF0000\n"
             "G.template=B\nG.color=#00FF00\n"
             "N.template=B\n"
             "C.template=D\nD.template=E\nE.color=#0000FF\n");
    EXPECT_EQ(Named("A").getColorProperty("color", kGrey), kRed);    // the template's value
    EXPECT_EQ(Named("G").getColorProperty("color", kGrey), kGreen);  // its own wins
    EXPECT_EQ(Named("N").getColorProperty("other", kGrey), kGrey);   // neither
    EXPECT_EQ(Named("C").getColorProperty("color", kGrey), kGrey);   // E is two levels away
}

TEST_F(StyleLookUp, VariantFormsTryTheirEntriesInOrder) {
    // Each row leaves out one more of the five places of the form without default.
    struct Row {
        const char* style;
        CColor expected;
    };
    // The order is A hover, B hover, A plain, B plain, then magenta. So a template's variant entry
    // beats the item's own plain one, as the second row shows with green over blue.
    const Row rows[] = {
        {"A.template=B\nA.color.hover=#FF0000\nB.color.hover=#00FF00\nA.color=#0000FF\nB.color=#808080\n", kRed},
        {"A.template=B\nB.color.hover=#00FF00\nA.color=#0000FF\nB.color=#808080\n", kGreen},
        {"A.template=B\nA.color=#0000FF\nB.color=#808080\n", kBlue},
        {"A.template=B\nB.color=#808080\n", kGrey},
        {"A.template=B\n", Halvern::kMagentaColor},
    };
    for (const Row& row : rows) {
        useStyle(row.style);
        EXPECT_EQ(Named("A").getColorProperty("color", Halvern::VARIANT_HOVER), row.expected) << row.style;
    }
    // With a default the plain entries are not consulted.
    useStyle("A.color=#0000FF\n");
    // One sheet gives two answers: with a default, a missing hover entry returns grey; without
    // one, the look-up goes on to the plain blue.
    EXPECT_EQ(Named("A").getColorProperty("color", kGrey, Halvern::VARIANT_HOVER), kGrey);
    EXPECT_EQ(Named("A").getColorProperty("color", Halvern::VARIANT_HOVER), kBlue);
}

TEST_F(StyleLookUp, TheDefaultVariantAddsNoSuffix) {
    // The entry A.color.default is there to be ignored: the default variant asks for the plain
    // key, so green must not come back.
    useStyle("A.color=#FF0000\nA.color.default=#00FF00\nA.color.pressed=#0000FF\n");
    const Named a("A");
    EXPECT_EQ(a.getColorProperty("color", kGrey, Halvern::VARIANT_NONE), kRed);
    EXPECT_EQ(a.getColorProperty("color", Halvern::VARIANT_NONE), kRed);
    // A forced "default" is the default variant too (compared by its text).
    EXPECT_EQ(a.getColorProperty("color", kGrey, std::string("default")), kRed);
    EXPECT_EQ(a.getColorProperty("color", kGrey, "pressed"), kBlue);
    EXPECT_EQ(Halvern::styleKey("color", std::string("default")), "color");
    EXPECT_EQ(Halvern::styleKey("color", "selected.hover"), "color.selected.hover");
}

TEST_F(StyleLookUp, ParseResultsOfPresentEntries) {
    useStyle("A.count=many\nA.hex=0x1F\nA.flag=yes\nA.on=TRUE\nA.gain=loud\nA.align=center\nA.text=\n"
             "A.where=10x20\nA.area.position=5x6\nA.area.size=30x40\n");
    const Named a("A");
    // Integers and floats answer 0 for a text they cannot read, so their default does not cover a
    // bad entry. A boolean does fall back to its default, which is why flag is asked with both
    // values.
    EXPECT_EQ(a.getIntProperty("count", 7), 0);  // unreadable: 0, not the default
    EXPECT_EQ(a.getIntProperty("hex", 7), 31);
    EXPECT_FALSE(a.getBoolProperty("flag", false));  // "yes" is no boolean: the default
    EXPECT_TRUE(a.getBoolProperty("flag", true));
    EXPECT_TRUE(a.getBoolProperty("on", false));
    EXPECT_EQ(a.getFloatProperty("gain", 3.0f), 0.0f);
    EXPECT_EQ(a.getAlignProperty("align", 0), 1);
    EXPECT_EQ(a.getAlignProperty("missing", 2), 2);
    EXPECT_EQ(a.getStringProperty("text", std::string("x")), "");  // an empty stored text is a text
    EXPECT_EQ(a.getPointProperty("where", Halvern::VARIANT_HOVER), zorv::gui::CPoint(10, 20));
    // The rectangle is put together from two entries, area.position and area.size: left 5, top 6,
    // right 5 + 30 = 35, bottom 6 + 40 = 46.
    EXPECT_EQ(a.getRectProperty("area", zorv::gui::CRect(0, 0, 1, 1)), zorv::gui::CRect(5, 6, 35, 46));
    EXPECT_EQ(a.getBitmapProperty("none", Halvern::VARIANT_HOVER), nullptr);
}

TEST_F(StyleLookUp, FontFallsBackToThePlainEntryThenArial12) {
    useStyle("A.font=arial-20\nB.font.hover=arial-9\n");
    // A has only a plain font and lends it to hover. The reverse does not hold: B has only a hover
    // font, so its default variant gets size 12.
    EXPECT_EQ(Named("A").getFontProperty("font", Halvern::VARIANT_HOVER)->getSize(), 20.0);
    EXPECT_EQ(Named("B").getFontProperty("font", Halvern::VARIANT_HOVER)->getSize(), 9.0);
    EXPECT_EQ(Named("B").getFontProperty("font", Halvern::VARIANT_NONE)->getSize(), 12.0);
}

TEST(StyleVariant, ChoiceOfTheShownVariant) {
    struct Row {
        const char* forced;
        bool selectable;
        float value;
        bool hovered;
        const char* expected;
    };
    // The selected variant needs a value of 1: 0.99 and 2 both count as not selected. Hovering
    // adds a suffix to selected but replaces default, and a forced name wins over the other
    // inputs.
    const Row rows[] = {
        {"", true, 1.0f, false, "selected"},     {"", true, 1.0f, true, "selected.hover"},
        {"", true, 0.99f, false, "default"},     {"", true, 0.99f, true, "hover"},
        {"", false, 1.0f, true, "hover"},        {"", true, 2.0f, false, "default"},
        {"pressed", true, 1.0f, true, "pressed"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Halvern::chooseVariant(row.forced, row.selectable, row.value, row.hovered), row.expected)
            << row.forced << " " << row.value << " " << row.hovered;
}

// Two style object types that read one colour each.
struct FirstStyle : Named::NamedProperties {
    // The colour is read with a default, so a variant without an entry of its own gets grey, not
    // the plain colour. The variant text is kept so that a test can see which one was passed in.
    FirstStyle(const Named& named, const std::string& variant)
        : color(named.getColorProperty("color", kGrey, variant)), variant(variant) {}
    CColor color;
    std::string variant;
};
struct SecondStyle : Named::NamedProperties {
    SecondStyle(const Named& named, const std::string& variant) : color(named.getColorProperty("color", kGrey, variant)) {}
    CColor color;
};

TEST_F(StyleLookUp, RegistryKeysAndObjectsPerType) {
    useStyle("Knob1.color=#FF0000\nKnob1.color.hover=#00FF00\n");
    const Named knob("Knob1");
    FirstStyle* plain = Halvern::getCustomProperties<FirstStyle>(knob, Halvern::VARIANT_NONE);
    FirstStyle* hover = Halvern::getCustomProperties<FirstStyle>(knob, Halvern::VARIANT_HOVER);
    EXPECT_EQ(plain->color, kRed);
    EXPECT_EQ(hover->color, kGreen);
    auto& registry = Named::Registry::instance();
    // The key is the item name followed by the variant name. The default variant is written out
    // here, unlike in style keys: Knob1 and default give Knob1default.
    EXPECT_EQ(registry.find("Knob1default"), plain);
    EXPECT_EQ(registry.find("Knob1hover"), hover);
    // The same request answers the cached object, even after the sheet changed.
    useStyle("Knob1.color=#0000FF\n");
    EXPECT_EQ(Halvern::getCustomProperties<FirstStyle>(knob, Halvern::VARIANT_NONE), plain);
    // A forced "default" shares the default variant's object.
    EXPECT_EQ(Halvern::getCustomProperties<FirstStyle>(knob, std::string("default")), plain);

    const Named box("Box3");
    // A suffix goes behind the variant and a class text in front of the item name, so these two
    // objects for Box3 do not share a key.
    auto* suffixed = Halvern::getCustomProperties<FirstStyle>(box, Halvern::VARIANT_NONE, "icp");
    EXPECT_EQ(registry.find("Box3defaulticp"), suffixed);
    auto* text = Halvern::getClassCustomProperties<FirstStyle>(box, "t");
    EXPECT_EQ(registry.find("tBox3default"), text);
    EXPECT_EQ(text->variant, "default");
}

TEST_F(StyleLookUp, TwoTypesUnderOneKeyAlternate) {
    useStyle("X.color=#FF0000\n");
    const Named x("X");
    // Both types use the key Xdefault, and the last one requested holds it. From the second round
    // on, the first request meets a SecondStyle there and must not hand it out as a FirstStyle.
    // The repeats cover the switch in both directions.
    for (int round = 0; round < 3; ++round) {
        auto* first = Halvern::getCustomProperties<FirstStyle>(x, Halvern::VARIANT_NONE);
        ASSERT_NE(first, nullptr);
        // first is read before the second request, which puts another object in its place in the
        // registry.
        EXPECT_EQ(first->color, kRed);
        EXPECT_EQ(first->variant, "default");
        auto* second = Halvern::getCustomProperties<SecondStyle>(x, Halvern::VARIANT_NONE);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->color, kRed);
        EXPECT_EQ(Named::Registry::instance().find("Xdefault"), second);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
