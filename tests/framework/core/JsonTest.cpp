/*
 * Checks the JSON layer by writing values as text, reading them back, and passing whole states
 * through plain text, compressed text and files. The helpers at the top work out the expected
 * number text through printf, apart from the writer under test, and compare floats by their bits.
 * Stored plays the serializable object and records what reached it, so a state test can tell a
 * text that failed to inflate from one that failed to parse or was applied. The file tests read
 * jsonLastError right after the call they check, because the next load or save replaces it.
 */
#include <gtest/gtest.h>

#include "tests/support/CommaLocale.h"

#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonObject.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/JsonWriter.h"
#include "tests/support/TempFolder.h"

#include <zlib.h>

#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"
#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

namespace ZORV_TEST_FILE {

namespace json = zorv::test::json;

using namespace Halvern;

namespace {

std::string written(const picojson::value& value) {
    std::string text;
    Halvern::writeJsonValue(value, text);
    return text;
}

// A number value holding exactly `d`, including values picojson refuses to construct.
picojson::value numberValue(double d) {
    // picojson's constructor throws on NaN and infinity. Building a 0.0 first and then writing
    // through the reference from get<double>() gets around that check.
    picojson::value value(0.0);
    value.get<double>() = d;
    return value;
}

// Tells which of the writer's two number rules applies to a value: 0.5 is exactly a float, 1.0 /
// 3.0 is not. The range test must come first, since narrowing a double beyond the float range is
// undefined. NaN fails it too, because its comparisons are false.
bool isFloat(double v) {
    return std::fabs(v) <= static_cast<double>(FLT_MAX) && static_cast<double>(static_cast<float>(v)) == v;
}

// "%.8f" with trailing zeros removed (one decimal kept): how numbers were always written.
std::string fixedEight(double v) {
    // The longest finite text is that of -DBL_MAX: a sign, 309 digits, the point and 8 decimals,
    // 319 characters in all, so 400 is enough.
    std::vector<char> buffer(400);
    std::snprintf(buffer.data(), buffer.size(), "%.8f", v);
    std::string text = buffer.data();
    // The loop cannot eat zeros of the whole part, because it stops at the point at the latest:
    // 100.00000000 becomes "100." and then "100.0". This relies on printf writing a point, so the
    // function must run under a C locale that uses one.
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text += '0';
    return text;
}

// Reads the way a state is loaded: first as a double, then narrowed. Text that does not parse or
// is not a number gives NaN, whose bits match no finite float, so the caller's comparison fails
// instead of passing by chance.
float narrowed(const std::string& text) {
    picojson::value back;
    std::string error;
    return parseJson(text, back, error) && back.is<double>() ? static_cast<float>(back.get<double>())
                                                              : std::nanf("");
}

// Comparing with == would take 0.0 and -0.0 for the same value. Comparing the bytes keeps the sign
// of zero under test.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The text of a number that is exactly a float reads back (as a double, narrowed) as that same
// float, bit for bit: its eight-decimal text where that does, else the shortest that does (no
// more significant digits than "%.9g" gives, the most a float ever needs).
::testing::AssertionResult writtenAsFloat(double v) {
    const std::string text = formatJsonNumber(v);
    const float expected = static_cast<float>(v);
    if (!sameBits(narrowed(text), expected))
        return ::testing::AssertionFailure() << std::hexfloat << v << " written " << text;
    const std::string eight = fixedEight(v);
    // Where eight decimals give the float back, only that exact text is accepted, even if a
    // shorter one would do: 99.99f must be written 99.98999786. 0.012345678f fails here, since
    // 0.01234568 is another float, and goes on to the digit count below.
    if (sameBits(narrowed(eight), expected))
        return text == eight ? ::testing::AssertionSuccess()
                             : ::testing::AssertionFailure() << text << " where eight decimals do: " << eight;
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    // Strips leading and then trailing zeros to leave the significant digits: 0.012345678 leaves
    // 12345678, which is eight. For a text of zeros only, the search returns npos and min turns
    // that into erasing everything. In the next line npos + 1 wraps to 0, which is a valid
    // position in the empty string.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    digits.erase(std::min(digits.find_last_not_of('0') + 1, digits.size()));
    // A whole number of 2^24 and more is written with all its digits (exact, and as short).
    if (std::fabs(v) < 16777216.0 && digits.size() > 9)
        return ::testing::AssertionFailure() << text << " has more digits than a float needs";
    return ::testing::AssertionSuccess();
}

// A serializable object that keeps the last value it was given.
class Stored : public Serializable {
public:
    using Serializable::setState;
    // A state that is not an object leaves the caller's value as it was.
    void getState(picojson::value& value) override {
        if (state.is<picojson::object>())
            value = state;
    }
    bool setState(const picojson::value& value) override {
        // Counted before the type check, so `applied` is the number of values that arrived,
        // refused ones included. A test that expects 0 therefore proves that the text was stopped
        // before this point.
        ++applied;
        if (!value.is<picojson::object>())
            return false;
        state = value;
        return true;
    }
    // Messages are collected rather than overwritten, so tests can check that a failure was
    // reported exactly once, or not at all when the text never reached the parser.
    void jonParseError(const std::string& message) override { parseErrors.push_back(message); }

    picojson::value state{picojson::object()};
    int applied = 0;
    std::vector<std::string> parseErrors;
};

// Uses EXPECT because a gtest ASSERT returns without a value and so cannot stand in a function
// that returns a string.
std::string deflateRaw(const std::string& text) {
    std::string out;
    EXPECT_TRUE(deflateStateText(text, out));
    return out;
}

} // namespace

TEST(JsonWriter, ExampleLayoutByteForByte) {
    picojson::object inner;
    inner["c"] = picojson::value(2.5);
    picojson::array b{picojson::value(int64_t(1)), picojson::value(inner)};
    picojson::object top;
    top["b"] = picojson::value(b);
    top["a"] = picojson::value(true);
    // "a" comes first although "b" was inserted first, because picojson keeps members in a sorted
    // map. Arrays stay on one line, and an object inside one is indented by its depth in objects
    // alone, so "c" gets two tabs and not three.
    EXPECT_EQ(written(picojson::value(top)), "{\n\t\"a\":true,\n\t\"b\":[1,{\n\t\t\"c\":2.5\n\t}]\n}");
}

TEST(JsonWriter, EmptyObjectsScalarsAndKeyOrder) {
    EXPECT_EQ(written(picojson::value(picojson::object())), "{\n\n}");
    EXPECT_EQ(written(json::parse("{\"z\":{},\"B\":null,\"a\":[],\"\\u00e9\":-7}")),
              "{\n\t\"B\":null,\n\t\"a\":[],\n\t\"z\":{\n\n\t},\n\t\"\xc3\xa9\":-7\n}");
    EXPECT_EQ(Halvern::jsonValueToString(picojson::value(false)), "false");
    // This integer lies one beyond 2^53 and has no exact double, so any detour through double
    // would change its last digit.
    EXPECT_EQ(Halvern::jsonValueToString(picojson::value(int64_t(-9007199254740993LL))), "-9007199254740993");
    // For containers this function gives only the name of the kind, and strings come out without
    // quotes or escapes, so its result is not JSON in general.
    EXPECT_EQ(Halvern::jsonValueToString(picojson::value(picojson::array())), "array");
    EXPECT_EQ(Halvern::jsonValueToString(picojson::value(picojson::object())), "object");
    EXPECT_EQ(Halvern::jsonValueToString(picojson::value("raw\"")), "raw\"");
}

TEST(JsonWriter, NumberRules) {
    // Values that are not exactly floats are rounded to eight decimals, so 1e-9 becomes 0.0, and
    // the sign survives even then. NaN has no JSON form and is written as 0.0. 0.001953125 is
    // 2^-9, which is exactly a float; eight decimals would give 0.00195312, a different float, so
    // it keeps its ninth decimal.
    const std::vector<std::pair<double, std::string>> cases{
        {3.0, "3.0"},
        {2.0, "2.0"},
        {0.5, "0.5"},
        {-0.125, "-0.125"},
        {1e-9, "0.0"},
        {-1e-9, "-0.0"},
        {1.123456789, "1.12345679"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1234567.0, "1234567.0"},
        {std::nan(""), "0.0"},
        // Exactly floats: the fewest digits that read back as the same float.
        {static_cast<double>(0.012345678f), "0.012345678"},
        {static_cast<double>(0.1f), "0.1"},
        {static_cast<double>(99.99f), "99.98999786"}, // eight decimals give the float back
        {static_cast<double>(0.099999994f), "0.099999994"},
        {0.001953125, "0.001953125"},
        {static_cast<double>(1e-7f), "0.0000001"},
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(written(numberValue(number)), text) << number;
}

TEST(JsonWriter, HugeAndInfiniteNumbersStayValidJson) {
    const std::vector<double> values{1e300, -1e300, DBL_MAX, std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
    for (const double v : values) {
        const std::string text = written(numberValue(v));
        picojson::value back;
        std::string error;
        ASSERT_TRUE(parseJson(text, back, error)) << text.substr(0, 40) << ": " << error;
        double d = 0.0;
        ASSERT_TRUE(jsonReadDouble(back, d));
        // JSON has no infinity, so the writer puts the largest double of the same sign in its
        // place. Finite values must come back exactly, which for 1e300 means writing out all of
        // its digits.
        const double expected = std::isinf(v) ? std::copysign(DBL_MAX, v) : v;
        EXPECT_EQ(d, expected);
    }
}

TEST(JsonWriter, NumbersIgnoreTheProcessLocale) {
    // Proof without a special locale: the writer agrees with "%.8f" of the C locale on exact
    // ties and random values, and ignores a comma-decimal C++ global locale.
    std::mt19937_64 random(7);
    std::vector<double> values{0.001953125, -0.001953125, 2.5e-9, 123.456789125};
    // The shift keeps 53 random bits, which a double holds without rounding. Scaling by 2^0 down
    // to 2^-69 then spreads the values from nearly 2^53 to below 2^-16.
    for (int i = 0; i < 2000; ++i)
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 70)) *
                         ((random() & 1) ? -1.0 : 1.0));
    for (const double v : values) {
        if (isFloat(v))
            ASSERT_TRUE(writtenAsFloat(v));
        else
            ASSERT_EQ(formatJsonNumber(v), fixedEight(v)) << v;
    }

    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The C++ global locale and the C locale are separate settings, so each gets a decimal comma
    // in turn. The std::locale takes ownership of the new facet and deletes it with its last copy.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new Comma));
    std::string text;
    bool commaCLocale = false;
    {
        zorv::test::ScopedCommaLocale comma;
        commaCLocale = comma.active();
        // Reading happens under the comma as well as writing: a parser that followed the locale
        // would stop at the point in 0.5.
        text = written(json::parse("{\"a\":0.5,\"b\":[2.25,3]}"));
    }
    // Restored before any check runs, so that the comma does not reach later tests. The C locale
    // has already been put back by the end of the block above.
    std::locale::global(previousGlobal);
    EXPECT_EQ(text, "{\n\t\"a\":0.5,\n\t\"b\":[2.25,3]\n}");
    // Without an active comma locale the comparison above would prove only half of its claim, so
    // the test fails rather than passing quietly.
    EXPECT_TRUE(commaCLocale) << "a comma-decimal C locale could not be installed for the test";
}

TEST(JsonWriter, NumbersAgreeWithPrintfAcrossTheExactPathAndItsEdges) {
    // Values below 2^53 are written by integer arithmetic, larger ones by the general
    // formatter: both must match "%.8f" (exact value, ties to even) on either side of the
    // switch, on exact ties, subnormals, and the single-precision values states mostly hold.
    const double twoTo53 = 9007199254740992.0;
    // The neighbours of 2^53 on both sides sit right at the switch between the two ways of
    // writing. Values such as 0.000000005 and 0.999999995 lie next to a rounding step of the
    // eighth decimal.
    std::vector<double> values{twoTo53, std::nextafter(twoTo53, 0.0), std::nextafter(twoTo53, 1e300),
                               -twoTo53, 4503599627370495.5, 0.5, 0.000000005, 0.000000015,
                               0.000000025, 0.0000000049999999, 2.675e-8, 0.999999995,
                               9.999999995, 99999999.999999995, std::numeric_limits<double>::denorm_min(),
                               DBL_MIN, -DBL_MIN, 1e-300, 12345678.123456785, 1e15, 1e16, 1e22,
                               3.0 / 1024.0, 5.0 / 512.0, -7.0 / 2048.0, 1.0 / 3.0, 2.0 / 3.0};
    std::mt19937_64 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<double>(unit(random)));                          // state values
        // The exponent runs from -60 to 59. Scaling a float by a power of two in this range leaves
        // it a float, so these values go through the float rule.
        values.push_back(std::ldexp(static_cast<double>(unit(random)), static_cast<int>(random() % 120) - 60));
        // 1/512 is 0.001953125, so an odd multiple ends in a 5 at the ninth decimal, exactly
        // halfway between two eight-decimal texts. The values run from -19531 to 19531.5.
        values.push_back(static_cast<double>(random() % 20000001) / 512.0 - 19531.0);  // odd ones: ties
        double bits = 0.0;
        const uint64_t raw = random();
        std::memcpy(&bits, &raw, sizeof bits);
        // Random bits also form NaN and infinity. These are left out because printf writes them as
        // words, with which the writer's text cannot be compared.
        if (std::isfinite(bits))
            values.push_back(bits);                                                   // any magnitude
    }
    for (const double v : values) {
        if (isFloat(v))
            ASSERT_TRUE(writtenAsFloat(v));
        else
            ASSERT_EQ(formatJsonNumber(v), fixedEight(v)) << std::hexfloat << v;
    }
}

TEST(JsonWriter, EveryFloatReadsBackBitExact) {
    // Values a state holds: random bit patterns (subnormals included), the smallest and largest,
    // values just below 0.1 and tiny host values.
    std::vector<float> values{0.0f,
                              -0.0f,
                              1.0f,
                              0.012345678f,
                              std::nextafter(0.1f, 0.0f),
                              0.099999f,
                              std::numeric_limits<float>::denorm_min(),
                              FLT_MIN,
                              FLT_MAX,
                              -FLT_MAX,
                              1e-30f,
                              std::nextafter(1.0f, 0.0f),
                              3.4e-39f};
    std::mt19937 random(5);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = random();
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinity cannot come back bit for bit, as JSON has no text for them.
        if (std::isfinite(v))
            values.push_back(v);
    }
    for (const float v : values)
        ASSERT_TRUE(writtenAsFloat(static_cast<double>(v)));
}

TEST(JsonWriter, StringEscapes) {
    const std::string bytes = std::string("a/b\"c\\d\b\f\n\r\t") + '\x01' + '\x1f' + '\x7f' + "\xc3\xa9";
    const std::string text = written(picojson::value(bytes));
    // The slash is escaped although JSON does not demand it, and so is 0x7f. Bytes from 0x80 up
    // pass through unchanged, which keeps UTF-8 text readable.
    EXPECT_EQ(text, "\"a\\/b\\\"c\\\\d\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f\xc3\xa9\"");
    EXPECT_EQ(json::parse(text).get<std::string>(), bytes);
    // Escapes at either end, side by side and between runs of plain bytes.
    const struct { std::string in, out; } cases[] = {
        {"", "\"\""},
        {"\n", "\"\\n\""},
        {"\"ab", "\"\\\"ab\""},
        {"ab\\", "\"ab\\\\\""},
        {"a\n\tb", "\"a\\n\\tb\""},
        {std::string("x\0y", 3), "\"x\\u0000y\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(picojson::value(c.in)), c.out) << c.in;
}

TEST(JsonHelpers, ReadNumbersWithoutChangingTheKind) {
    picojson::value value = json::parse("{\"i\":3,\"d\":2.5,\"s\":\"x\",\"big\":9007199254740993,\"huge\":1e30}");
    const picojson::value& i = *jsonMember(value, "i");
    double d = 0.0;
    int64_t n = 0;
    // picojson's own get<double>() turns an integer value into a double in place, so merely
    // reading a 3 would later save it as 3.0. The helper has to read without that side effect,
    // which the next lines check.
    ASSERT_TRUE(jsonReadDouble(i, d));
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(jsonKind(i), JsonKind::Integer); // still an integer afterwards
    EXPECT_EQ(written(i), "3");
    // Fractions are cut off, not rounded, and the stored value remains a double.
    ASSERT_TRUE(jsonReadInt64(*jsonMember(value, "d"), n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(jsonKind(*jsonMember(value, "d")), JsonKind::Number);
    EXPECT_EQ(jsonToInt64(*jsonMember(value, "big"), 0), 9007199254740993LL);
    // 1e30 lies far outside the range of int64_t, where a plain cast is undefined, so the result
    // is held at the largest integer.
    EXPECT_EQ(jsonToInt64(*jsonMember(value, "huge"), 0), std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(jsonReadDouble(*jsonMember(value, "s"), d));
    EXPECT_EQ(jsonToDouble(*jsonMember(value, "s"), -1.0), -1.0);
    EXPECT_TRUE(jsonHasString(value, "s"));
    EXPECT_FALSE(jsonHasString(value, "i"));
    EXPECT_FALSE(jsonHasString(value, "missing"));
    EXPECT_FALSE(jsonHasString(picojson::value("s"), "s"));
    // A float is read only where it stays finite as a float: 1e30 fits, 1e300 would be infinite
    // and could not be saved again.
    float f = -1.0f;
    ASSERT_TRUE(jsonReadFloat(*jsonMember(value, "huge"), f));
    EXPECT_EQ(f, 1e30f);
    // Set again so that the three refused reads below can be shown to leave their output
    // untouched.
    f = -1.0f;
    EXPECT_FALSE(jsonReadFloat(json::parse("1e300"), f));
    EXPECT_FALSE(jsonReadFloat(json::parse("-1e300"), f));
    EXPECT_FALSE(jsonReadFloat(*jsonMember(value, "s"), f));
    EXPECT_EQ(f, -1.0f);
}

TEST(JsonHelpers, BadInputIsAParseErrorNotAnException) {
    // 1e999 is well-formed JSON but has no finite double, and picojson throws when it builds such
    // a number; parseJson must turn that into an error text. The bracket case opens 1001 arrays
    // and so runs into the nesting limit.
    const std::vector<std::string> bad{"1e999", "{\"a\":-1e400}", "[" + std::string(1000, '[') + "]", "{", "nul", ""};
    for (const auto& text : bad) {
        picojson::value value(true);
        std::string error;
        EXPECT_FALSE(parseJson(text, value, error)) << text.substr(0, 20);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(value.is<bool>()); // unchanged
    }
}

TEST(JsonStateText, CompressedRoundTripAndKinds) {
    Stored source;
    source.state = json::parse("{\"gain\":3.0,\"count\":4,\"name\":\"x\\/y\"}");
    const std::string packed = source.getStateText(true);
    ASSERT_GT(packed.size(), 2u);
    // The byte x (0x78) opens the zlib header. No JSON text can start with it, so it can serve to
    // tell compressed states from plain ones.
    EXPECT_EQ(packed[0], 'x');
    Stored target;
    ASSERT_TRUE(target.setState(packed));
    EXPECT_EQ(written(target.state), written(source.state));
    // A whole number stored as a double comes back as a number; an integer stays an integer.
    EXPECT_EQ(jsonKind(*jsonMember(target.state, "gain")), JsonKind::Number);
    EXPECT_EQ(jsonKind(*jsonMember(target.state, "count")), JsonKind::Integer);
    EXPECT_EQ(source.getStateText(false), "{\n\t\"count\":4,\n\t\"gain\":3.0,\n\t\"name\":\"x\\/y\"\n}");
}

TEST(JsonStateText, ShortTextsStartingWithXAreParsedNotInflated) {
    for (const std::string text : {"x", "x1"}) {
        Stored target;
        EXPECT_FALSE(target.setState(text));
        EXPECT_EQ(target.parseErrors.size(), 1u) << text; // went to the parser
        EXPECT_EQ(target.applied, 0);
    }
    // An empty text is refused before the parser sees it, so unlike "x" it leaves no parse error.
    Stored target;
    EXPECT_FALSE(target.setState(std::string()));
    EXPECT_TRUE(target.parseErrors.empty());
}

TEST(JsonStateText, DamagedCompressedTextFailsCleanly) {
    const std::string good = deflateRaw("{\"a\":1}");
    // Three kinds of damage: a text that only starts like a stream, one that has lost 3 of the 4
    // bytes of its closing checksum, and one with a good header followed by a broken body.
    const std::vector<std::string> damaged{"xyz not zlib", good.substr(0, good.size() - 3),
                                           good.substr(0, 2) + std::string(good.size(), '\xff')};
    for (const auto& text : damaged) {
        Stored target;
        EXPECT_FALSE(target.setState(text));
        EXPECT_EQ(target.applied, 0);
        EXPECT_TRUE(target.parseErrors.empty()); // an inflate failure is not a parse error
    }
}

TEST(JsonStateText, NestedCompressionIsUnwrappedUpToALimit) {
    std::string text = "{\"a\":1}";
    // Wraps the text exactly as many times as the limit allows. The test then adds one more layer,
    // so both sides of the limit are covered.
    for (int level = 1; level <= kMaxStateTextNesting; ++level)
        text = deflateRaw(text);
    Stored target;
    EXPECT_TRUE(target.setState(text));
    EXPECT_EQ(written(target.state), "{\n\t\"a\":1\n}");

    Stored tooDeep;
    EXPECT_FALSE(tooDeep.setState(deflateRaw(text)));
    EXPECT_EQ(tooDeep.applied, 0);
}

TEST(JsonStateText, InflateStopsAtTheSizeCap) {
    const std::string big(4 << 20, ' ');
    const std::string packed = deflateRaw(big);
    std::string out;
    EXPECT_FALSE(inflateStateText(packed, out, 1 << 20));
    // On refusal the output is left empty, without the part that was already inflated. The call
    // below shows that a cap equal to the exact size is still enough.
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(inflateStateText(packed, out, big.size()));
    EXPECT_EQ(out.size(), big.size());
}

TEST(JsonStateText, ZipBombIsRefusedAtTheDefaultCap) {
    // About 257 MiB of spaces in a stream of a few hundred KiB, made without holding it all.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 1), Z_OK);
    std::string packed;
    std::vector<char> block(1 << 20, ' ');
    std::vector<unsigned char> out(1 << 16);
    // The cap counted in blocks of 1 MiB, plus one, so the inflated size is certain to pass it.
    const size_t blocks = (kMaxInflatedStateTextBytes >> 20) + 1;
    for (size_t i = 0; i < blocks; ++i) {
        // deflate moves its input pointer forward as it reads, so it must be set back to the same
        // block of spaces on each round.
        stream.next_in = reinterpret_cast<Bytef*>(block.data());
        stream.avail_in = static_cast<uInt>(block.size());
        const int flush = i + 1 == blocks ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that zlib may hold more, so it is called again until some
        // room is left over. Only then is the input used up, or after Z_FINISH the stream
        // complete.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    ASSERT_EQ(packed[0], 'x');
    // Shows that the packed text itself is small, so the refusal below is due to what it inflates
    // to.
    ASSERT_LT(packed.size(), 2u << 20);
    Stored target;
    EXPECT_FALSE(target.setState(packed));
    EXPECT_EQ(target.applied, 0);
}

TEST(JsonStateText, FixupRunsBeforeApplying) {
    Stored target;
    // The callback changes the parsed value before it is handed to setState, so the object never
    // sees the old uid.
    ASSERT_TRUE(target.setStateWithFixup("{\"uid\":\"old\"}", [](picojson::value& value) {
        value.get<picojson::object>()["uid"] = picojson::value("new");
    }));
    EXPECT_EQ(jsonMember(target.state, "uid")->get<std::string>(), "new");
    // A parse error reports and applies nothing.
    EXPECT_FALSE(target.setState(std::string("{\"uid\":")));
    EXPECT_EQ(target.parseErrors.size(), 1u);
    // Still 1 from the first call: the text that did not parse added nothing.
    EXPECT_EQ(target.applied, 1);
}

TEST(JsonFiles, SaveAndLoad) {
    zorv::test::TempFolder temp;
    Stored source;
    source.state = json::parse("{\"k\":[1,2.5]}");
    const std::string plainPath = temp.file("plain.json");
    const std::string packedPath = temp.file("packed.json");
    source.saveToFile(plainPath, false);
    source.saveToFile(packedPath, true);
    EXPECT_EQ(zorv::test::TempFolder::read(plainPath), "{\n\t\"k\":[1,2.5]\n}");
    Stored target;
    EXPECT_TRUE(target.loadFromFile(plainPath));
    EXPECT_EQ(written(target.state), written(source.state));
    EXPECT_FALSE(target.loadFromFile(packedPath)); // files are read as plain JSON only
    EXPECT_FALSE(jsonLastError().empty());
    EXPECT_FALSE(target.loadFromFile(temp.file("missing.json")));
    source.saveToFile(temp.file("no/such/folder/x.json"), false); // silently nothing
}

TEST(JsonFiles, UpdateValueForKeysWalksEverywhere) {
    picojson::value value = json::parse(
        "{\"uid\":\"a\",\"list\":[{\"uid\":\"b\",\"n\":1},[{\"target\":\"c\"}]],"
        "\"target\":{\"uid\":\"d\"},\"other\":\"e\",\"num\":{\"uid\":5}}");
    std::vector<std::string> seen;
    // The callback gets a reference to the string inside the value, so assigning to it edits the
    // document in place. Only strings are passed: the uid 5 is left alone, and the "target" that
    // holds an object is searched instead.
    Serializable::updateValueForKeys(value, {"uid", "target"}, [&](std::string& text) {
        seen.push_back(text);
        text = "_" + text;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c", "d", "a"})); // key order: list, num, other, target, uid
    EXPECT_EQ(written(value),
              written(json::parse("{\"uid\":\"_a\",\"list\":[{\"uid\":\"_b\",\"n\":1},[{\"target\":\"_c\"}]],"
                                  "\"target\":{\"uid\":\"_d\"},\"other\":\"e\",\"num\":{\"uid\":5}}")));
}

TEST(JsonObjectTest, LoadErrorsAndTypedMembers) {
    zorv::test::TempFolder temp;
    JsonObject object;
    EXPECT_FALSE(object.load(temp.file("missing.json")));
    EXPECT_EQ(jsonLastError(), "File not found");
    EXPECT_FALSE(object.load(temp.write("array.json", "[1]")));
    EXPECT_EQ(jsonLastError(), "File is not a json object");
    EXPECT_FALSE(object.load(temp.write("bad.json", "{\"a\":")));
    EXPECT_NE(jsonLastError().find("syntax error"), std::string::npos);
    // The value is still null after three failed loads, even though "[1]" parsed, so the check for
    // an object must come before the value is stored.
    EXPECT_TRUE(object.getValue().is<picojson::null>()); // unchanged by failures

    ASSERT_TRUE(object.load(temp.write("ok.json", "{\"i\":7,\"f\":2.75,\"b\":true,\"s\":\"x\",\"n\":1}")));
    EXPECT_EQ(jsonLastError(), "");
    EXPECT_EQ(object.getInt("i", 0), 7);
    // 2.75 is cut to 2, not rounded to 3. The getters convert between kinds of number, and getBool
    // takes the number 1 as true, but a string is not converted and gives the default.
    EXPECT_EQ(object.getInt("f", 0), 2);
    EXPECT_FLOAT_EQ(object.getFloat("i", 0.0f), 7.0f);
    EXPECT_FLOAT_EQ(object.getFloat("f", 0.0f), 2.75f);
    EXPECT_TRUE(object.getBool("b", false));
    EXPECT_TRUE(object.getBool("n", false));
    EXPECT_EQ(object.getInt("s", -1), -1);
    EXPECT_EQ(object.getInt("missing", -2), -2);
    EXPECT_EQ(jsonKind(*jsonMember(object.getValue(), "i")), JsonKind::Integer); // reading changed nothing

    object.setInt("i", 3);
    object.setFloat("f", 3.0f);
    object.setBool("b", false);
    // NaN may be set although picojson refuses to construct it, and it is saved as 0.0, so the
    // file stays valid JSON.
    object.setFloat("nan", std::nanf(""));
    const std::string path = temp.file("out.json");
    ASSERT_TRUE(object.save(path));
    EXPECT_EQ(zorv::test::TempFolder::read(path),
              "{\n\t\"b\":false,\n\t\"f\":3.0,\n\t\"i\":3,\n\t\"n\":1,\n\t\"nan\":0.0,\n\t\"s\":\"x\"\n}");
    EXPECT_FALSE(object.save(temp.file("no/such/folder/out.json")));
    EXPECT_EQ(jsonLastError(), "File not found");

    JsonObject fresh; // null value: the setters make it an object
    fresh.setInt("a", 1);
    std::ostringstream stream;
    JsonObject::writeIndented(fresh.getValue(), stream);
    EXPECT_EQ(stream.str(), "{\n\t\"a\":1\n}");
    // parse accepts any top value, here an array, whereas load insists on an object.
    EXPECT_TRUE(fresh.parse("[1,2]"));
    EXPECT_FALSE(fresh.parse("[1,"));
}

} // namespace ZORV_TEST_FILE
