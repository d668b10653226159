#pragma once
// JSON written in a test as text, read into a value; a text that does not parse fails the test
// (with the parser's message) and gives a null value.
#include <gtest/gtest.h>
#include <picojson.h>

#include <string>

#include "framework/core/JsonHelpers.h"

namespace zorv::test::json {

inline picojson::value parse(const std::string& text) {
    picojson::value value;
    std::string error;
    EXPECT_TRUE(Halvern::parseJson(text, value, error)) << error;
    return value;
}

} // namespace zorv::test::json
