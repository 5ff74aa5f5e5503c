#include "console/convert_answer.h"

#include <gtest/gtest.h>

namespace salutron {
namespace {

struct AnswerCase {
  const char* answer;
  std::optional<std::string> value;  // nothing: refused
};

const AnswerCase kAnswers[] = {
    {"42", "42"},
    {"   42   ", "42"},
    {"\"  42  \"", "  42  "},
    {"\"a,b\"", "a,b"},
    {"\"abc", "abc"},    // no closing quote: to the end
    {"ab\"c", "ab\"c"},  // a quote not first is a byte of the value
    {"C:\\BOARD\\", "C:\\BOARD\\"},
    {"", ""},
    {"     ", ""},
    {"  \"x y\"   ", "x y"},  // blanks after the closing quote are fine
    {"\"\"", ""},
    {"a b  c ", "a b  c"},  // inner blanks stay
    {"\t42\t", "\t42\t"},   // only 20h is a blank
    {"a,b", std::nullopt},
    {"12,", std::nullopt},
    {",", std::nullopt},
    {"\"abc\" d", std::nullopt},
    {"\"abc\",", std::nullopt},
};

TEST(ConvertTextAnswerTest, GivesTheValueOrRefuses) {
  for (const auto& c : kAnswers) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(convertTextAnswer(c.answer), c.value);
  }
}

}  // namespace
}  // namespace salutron
