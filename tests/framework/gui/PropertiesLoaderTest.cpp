// The properties text syntax: keys with spaces, separators, escapes, continuation lines,
// comments, and what a line without a separator stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>

#include "framework/gui/PropertiesLoader.h"
#include "tests/support/TempFolder.h"

namespace {

using Table = std::map<std::string, std::string>;

// A fresh loader for each call keeps the cases apart. The copy into a sorted map makes the
// comparison independent of the order in which the loader holds its entries.
Table parse(const std::string& text) {
    Halvern::PropertiesLoader loader;
    loader.loadString(text);
    return Table(loader.properties.begin(), loader.properties.end());
}

struct SyntaxCase {
    // Becomes the last part of the test's name through the lambda below, so it must be unique and
    // made of letters, digits or underscores, as googletest requires.
    const char* name;
    std::string text;
    Table expected;
};

class PropertiesSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(PropertiesSyntax, Parses) {
    EXPECT_EQ(parse(GetParam().text), GetParam().expected);
}

// The compiler resolves one level of escapes first: "a\\tb" reaches the loader as a backslash and
// a t, which it turns into a tab, while a plain "\n" is a real line end.
INSTANTIATE_TEST_SUITE_P(
    PropertiesLoader, PropertiesSyntax,
    ::testing::Values(
        SyntaxCase{"SpacesInKeyAndValue", "a b = c d   \n", {{"a b", "c d"}}},
        SyntaxCase{"ColonSeparates", "  key:value\r\n", {{"key", "value"}}},
        SyntaxCase{"FirstSeparatorEndsTheKey", "k=a=b:c\n", {{"k", "a=b:c"}}},
        SyntaxCase{"ContinuationKeepsLeadingSpaces", "k=x\\\n  y\n", {{"k", "x  y"}}},
        SyntaxCase{"ContinuationAfterCrLf", "k=x\\\r\ny\nz=1", {{"k", "xy"}, {"z", "1"}}},
        SyntaxCase{"Escapes", "k=a\\tb\\nc\\\\d\\=e\n", {{"k", "a\tb\nc\\d=e"}}},
        SyntaxCase{"Comments", "# c=1\n! d=2\n  #e=3\nf=4", {{"f", "4"}}},
        SyntaxCase{"LaterLineWins", "k=1\nk=2\n", {{"k", "2"}}},
        SyntaxCase{"SingleWordStoresEmpty", "word\n", {{"word", ""}}},
        SyntaxCase{"LeadingSeparatorIsTheEmptyKey", "=v\n", {{"", "v"}}},
        SyntaxCase{"KeysAreCaseSensitive", "K=1\nk=2", {{"K", "1"}, {"k", "2"}}},
        SyntaxCase{"TrailingBackslashAtEnd", "k=v\\", {{"k", "v"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertiesLoader, FilesAndStreams) {
    zorv::test::TempFolder temp;
    Halvern::PropertiesLoader loader;
    loader.load(temp.write("a.properties", "x=1\n"));
    // Goes into the same loader as the file before it: x has to survive a load that finds nothing.
    loader.load(temp.file("missing.properties"));
    // A named pipe reads as no file, at once (a blocking open would wait for a writer).
    ASSERT_EQ(0, ::mkfifo(temp.file("pipe.properties").c_str(), 0600));
    loader.load(temp.file("pipe.properties"));
    std::istringstream stream("y=2");
    loader.loadStream(stream);
    // Loads add to the table and do not replace it: x comes from the file, y from the stream,
    // whose last line needs no line end.
    EXPECT_EQ(Table(loader.properties.begin(), loader.properties.end()), (Table{{"x", "1"}, {"y", "2"}}));
}

} // namespace
