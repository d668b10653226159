// Hostile JSON at the reading layer: nesting depth bounded for arrays and objects alike, and
// parse errors that quote at most a readable start of their input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonObject.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/JsonStateText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// `levels` objects nested as {"a":{"a":...{}...}}.
std::string nestedObjects(size_t levels) {
    // The innermost value is the number 0, so exactly `levels` objects are open at the deepest
    // point: two levels give {"a":{"a":0}}. Each level costs six bytes, which makes 100000 levels
    // about 600 KB.
    std::string text;
    for (size_t i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "0";
    text.append(levels, '}');
    return text;
}

// The innermost array stays empty: two levels give [[]]. Zero levels would give an empty text,
// which is not JSON, so callers pass at least one.
std::string nestedArrays(size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// Objects and arrays in turn: {"a":[{"a":[...]}]}.
std::string nestedMixed(size_t levels) {
    std::string open, close;
    // Openers are appended while closers are inserted at the front, so the brackets close in
    // reverse order. Three levels give {"a":[{"a":1}]}.
    for (size_t i = 0; i < levels; ++i) {
        open += i % 2 == 0 ? "{\"a\":" : "[";
        close.insert(0, i % 2 == 0 ? "}" : "]");
    }
    return open + "1" + close;
}

// One row of the table below. The name becomes the suffix of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct NestingCase {
    const char* name;
    std::string text;
    bool accepted;
};

class JsonNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(JsonNesting, DeepDocumentsAreAParseErrorNotACrash) {
    const NestingCase& c = GetParam();
    // The value starts as a bool because no text in the table has a bool at its top. If it is
    // still a bool after a refusal, the parser wrote nothing into it.
    picojson::value value(true);
    std::string error;
    EXPECT_EQ(parseJson(c.text, value, error), c.accepted) << error;
    if (c.accepted) {
        EXPECT_TRUE(error.empty());
        return;
    }
    EXPECT_TRUE(value.is<bool>()) << "a refused document leaves the value as it was";
    // The 128 is spelled out here, while the documents are built from kMaxJsonNesting. Changing
    // that constant means changing this text too.
    EXPECT_NE(error.find("nesting deeper than 128 levels"), std::string::npos) << error;
    // The size bound proves that the message does not carry the document along, which for the
    // largest case would be hundreds of kilobytes.
    EXPECT_LT(error.size(), 100u);
    // The stream reader takes the same way.
    std::istringstream stream(c.text);
    picojson::value fromStream;
    EXPECT_FALSE(parseJson(stream, fromStream, error));
}

const size_t kLimit = kMaxJsonNesting;

// Each shape is tried at exactly kLimit and at one level more, so a depth count that is off by one
// fails on one side or the other. In the last case the outer object adds one level to the kLimit
// levels inside "z". The limit is passed only at the third member, after the array in "y" has been
// opened and closed again.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNesting,
    ::testing::Values(NestingCase{"ObjectsAtTheLimit", nestedObjects(kLimit), true},
                      NestingCase{"ArraysAtTheLimit", nestedArrays(kLimit), true},
                      NestingCase{"MixedAtTheLimit", nestedMixed(kLimit), true},
                      NestingCase{"ObjectsOneDeeper", nestedObjects(kLimit + 1), false},
                      NestingCase{"ArraysOneDeeper", nestedArrays(kLimit + 1), false},
                      NestingCase{"MixedOneDeeper", nestedMixed(kLimit + 1), false},
                      // About 600 KB: the document that overflowed the stack.
                      NestingCase{"HundredThousandObjects", nestedObjects(100000), false},
                      NestingCase{"HundredThousandArrays", nestedArrays(100000), false},
                      NestingCase{"DeepMemberOfAWideObject",
                                  "{\"x\":1,\"y\":[1,2,3],\"z\":" + nestedObjects(kLimit) + "}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonNestingLimit, CountsOpenLevelsNotAllOfThem) {
    // Many siblings, each nearly as deep as the limit: only the levels open at once count.
    std::string text = "[";
    // The outer array plus kLimit - 1 objects reaches the limit exactly. A reader that forgot to
    // lower its count when a level closes would accept the first sibling and refuse the second.
    for (int i = 0; i < 200; ++i)
        text += (i == 0 ? "" : ",") + nestedObjects(kLimit - 1);
    text += "]";
    picojson::value value;
    std::string error;
    EXPECT_TRUE(parseJson(text, value, error)) << error;
    EXPECT_EQ(value.get<picojson::array>().size(), 200u);
}

TEST(JsonNestingLimit, EveryReaderOfTheLayerRefusesADeepDocument) {
    const std::string deep = nestedObjects(100000);

    // Records which step a text reached: `applied` turns true only when a parsed value arrives,
    // and `error` keeps the parser's message. The using-declaration is needed because overriding
    // one setState hides the base class's overload that takes text.
    struct Recording : Serializable {
        using Serializable::setState;
        void getState(picojson::value&) override {}
        bool setState(const picojson::value&) override { return applied = true; }
        void jonParseError(const std::string& message) override { error = message; }
        bool applied = false;
        std::string error;
    };
    Recording serializable;
    EXPECT_FALSE(serializable.setState(deep));
    EXPECT_FALSE(serializable.applied);
    EXPECT_NE(serializable.error.find("nesting"), std::string::npos);

    std::string compressed;
    // The same document in compressed form must meet the same limit once it is inflated, so
    // packing a text is no way around the depth check.
    ASSERT_TRUE(deflateStateText(deep, compressed));
    EXPECT_FALSE(serializable.setState(compressed));
    EXPECT_FALSE(serializable.applied);

    JsonObject object;
    EXPECT_FALSE(object.parse(deep));

    picojson::value partial;
    std::string error;
    // This reader reports failure but hands over what it had read so far. "kept" stands before the
    // deep member, so it must survive the refusal.
    EXPECT_FALSE(parseJsonKeepingPartial("{\"kept\":1,\"deep\":" + deep + "}", partial, error));
    ASSERT_TRUE(partial.is<picojson::object>());
    EXPECT_TRUE(jsonMember(partial, "kept") != nullptr);
}

TEST(JsonParseErrors, QuoteAReadableStartOfTheirInput) {
    // One line of 2 MB after the error: the message quotes a few dozen bytes of it.
    const std::string text = "{\"a\": nope " + std::string(2 << 20, 'z') + "}";
    picojson::value value;
    std::string error;
    EXPECT_FALSE(parseJson(text, value, error));
    EXPECT_NE(error.find("syntax error at line 1 near: "), std::string::npos) << error.substr(0, 200);
    EXPECT_LE(error.size(), 40u + kMaxJsonErrorQuoteBytes + 3);
    EXPECT_EQ(error.substr(error.size() - 3), "...");

    // A cut never splits a UTF-8 character.
    const std::string accents = "[1, x" + std::string(kMaxJsonErrorQuoteBytes - 2, 'a') + "\xC3\xA9\xC3\xA9]";
    EXPECT_FALSE(parseJson(accents, value, error));
    // The quote starts at the x. That byte and the a's fill kMaxJsonErrorQuoteBytes - 1 bytes, so
    // a plain cut at the limit would keep only the first byte of the two-byte é. The quote must
    // end one byte earlier instead.
    const std::string quote = error.substr(error.find("near: ") + 6);
    EXPECT_EQ(quote, "x" + std::string(kMaxJsonErrorQuoteBytes - 2, 'a') + "...");

    // Short errors are left whole.
    EXPECT_FALSE(parseJson("[1, x]", value, error));
    EXPECT_EQ(error, "syntax error at line 1 near: x]");
}

TEST(JsonCheck, AgreesWithTheParserWithoutBuilding) {
    // The check must accept and refuse exactly what the parser does, with the same error text
    // (log lines quote it), and tell an object from every other top value.
    const std::vector<std::string> texts{
        "{}", "{\"a\":[1,2.5,-3e2,true,false,null,\"s\\u00e9\"]}", "[{}]", "\"text\"", "12", "-0.5",
        "null", "true", "", " ", "{", "{\"a\":}", "[1,]", "{\"a\" 1}", "\"open", "\"bad \\x escape\"",
        "1e999", "[-1e999]", "{\"n\":1e400}", "99999999999999999999", "{} trailing", "nope",
        "{\"a\": nope " + std::string(300, 'z') + "}", nestedObjects(kLimit), nestedObjects(kLimit + 1),
        nestedArrays(kLimit + 1), nestedMixed(kLimit + 1), "[" + nestedObjects(kLimit) + "]",
        std::string("{\"a\":\"\xC3\xA9\"}"), std::string("\0", 1)};
    // The list does not say which texts are valid. The parser's own verdict is the expected
    // result, so a change in the parser has to be matched by checkJson.
    for (const std::string& text : texts) {
        picojson::value value;
        std::string parseError, checkError = "stale";
        const bool parsedOk = parseJson(text, value, parseError);
        // The outputs start out wrong on purpose. A refused text must clear isObject, an accepted
        // object must set it, and the "stale" error must be replaced even on success.
        bool isObject = !parsedOk;
        EXPECT_EQ(checkJson(text, checkError, &isObject), parsedOk) << text.substr(0, 60);
        EXPECT_EQ(checkError, parseError) << text.substr(0, 60);
        EXPECT_EQ(isObject, parsedOk && value.is<picojson::object>()) << text.substr(0, 60);
    }
}

TEST(JsonCheck, StateTextProblemNamesEachKindOfRefusal) {
    std::string compressedArray;
    ASSERT_TRUE(deflateStateText("[1,2]", compressedArray));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{\"a\":1}", "not a state this engine reads"},
        {"[1,2]", "not a JSON object"},
        {compressedArray, "not a JSON object"},
        {"[1, x]", "not JSON: syntax error at line 1 near: x]"},
        {nestedObjects(kLimit + 1), "not JSON: syntax error at line 1: nesting deeper than 128 levels"},
        {"{\"n\":1e999}", "not JSON: number out of range"},
    };
    // The first case is a proper JSON object, so only the general answer is left for it. The
    // compressed array gets the same answer as the plain one, which shows that the text is
    // inflated before it is judged.
    for (const auto& [text, problem] : cases)
        EXPECT_EQ(stateTextProblem(text), problem) << text.substr(0, 40);
}

} // namespace

} // namespace ZORV_TEST_FILE
