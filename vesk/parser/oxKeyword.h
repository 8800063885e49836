#pragma once
// One row of a keyword table: a constant array of rows sorted by name in the order of
// oxCustomParser::compareKeywords (upper-cased signed bytes), searched with
// oxCustomParser::findKeyword. Tables have no terminating row; their count is passed.

#include <cstdint>

struct oxKeyword {
    const char* name;
    std::int32_t value;
};
