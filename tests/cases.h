// Tables of cases for the formatters: a value and the text it must give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace sty {

struct Case {
    int value;
    const char* text;
};

template <typename Formatter>
void expect_texts(Formatter formatter, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(formatter(static_cast<std::int16_t>(c.value))), c.text)
            << "value " << c.value;
    }
}

}  // namespace sty
