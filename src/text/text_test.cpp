/*
 * Checks text values, their store accounting and the functions on them, mostly by comparing views
 * with expected bytes and failure codes with 5 or 14. Tests of a full store install a small
 * ScopedTextStore first, so the sums are exact and the run-wide store is left alone. The
 * table-driven tests keep their operands as std::string, which preserves zero bytes, and print the
 * operands when a case fails.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "testing/failure/failure_testing.h"
#include "text/ascii.h"

#include <string>

namespace salutron {
namespace {

using namespace std::string_literals;

using testing::failureOf;

TEST(TextValue, HoldsAnyByteIncludingZero) {
  // The explicit size is needed: built from a plain char pointer, the text would end at the zero
  // byte.
  Text t(std::string_view("a\0\xff", 3));
  EXPECT_EQ(t.length(), 3);
  EXPECT_EQ(t.at(1), 0);
  EXPECT_EQ(t.at(2), 0xFF);
}

TEST(TextValue, LongestTextFitsAndOneMoreByteRaises5) {
  EXPECT_EQ(Text(std::string(32767, 'x')).length(), 32767);
  EXPECT_EQ(failureOf([] { Text(std::string(32768, 'x')); }), 5);
}

TEST(TextValue, CopiesAreIndependentValues) {
  Text a("13:05");
  Text b = a;
  // Changes b through its own storage; a must not see it.
  overwriteAt(b, 1, 1, "X");
  EXPECT_EQ(a.view(), "13:05");
  EXPECT_EQ(b.view(), "X3:05");
}

TEST(TextStore, ChargesLiveBytesAndReleasesThem) {
  ScopedTextStore scoped(120);
  {
    Text a(std::string(60, 'a'));
    EXPECT_EQ(textStore().used(), 60u);
    // 60 + 60 fills the store of 120 exactly, so this also shows that a charge equal to the free
    // room is accepted.
    Text b = a;  // a copy is a new value
    EXPECT_EQ(textStore().used(), 120u);
  }
  EXPECT_EQ(textStore().used(), 0u);
}

TEST(TextStore, FullStoreRaises14ForEveryProducingOperation) {
  ScopedTextStore scoped(43);
  Text a(std::string(30, 'a'));
  Text small("xy");
  Text padded("  xxxxx");  // 39 bytes in use, 4 free
  // Each call below needs at least 5 bytes where 4 are free: the join 32, the copy 30 and the
  // others 5.
  EXPECT_EQ(failureOf([&] { concatText(a, small); }), 14);
  EXPECT_EQ(failureOf([&] { leftPart(a, 5); }), 14);
  EXPECT_EQ(failureOf([&] { rightPart(a, 5); }), 14);
  EXPECT_EQ(failureOf([&] { repeatChar(5, a); }), 14);
  EXPECT_EQ(failureOf([&] { trimLeading(padded); }), 14);
  EXPECT_EQ(failureOf([&] { Text copy = a; }), 14);
  // What still fits is made, and freed again.
  EXPECT_EQ(concatText(small, small).view(), "xyxy");
  EXPECT_EQ(leftPart(a, 4).view(), "aaaa");
  // Back at 39: the failed calls charged nothing, and the temporaries released their bytes at the
  // end of their statements.
  EXPECT_EQ(textStore().used(), 39u);
}

TEST(TextStore, OverLongJoinIs5BeforeTheStoreIsAsked) {
  // Made before the small store is installed, so its 32,000 bytes are charged to the outer store.
  // The small store is also removed first, so they are released where they were charged.
  Text big(std::string(32000, 'b'));
  ScopedTextStore scoped(10);
  EXPECT_EQ(failureOf([&] { concatText(big, big); }), 5);
}

TEST(ConcatText, JoinsUpToTheLimitAndRaises5Beyond) {
  EXPECT_EQ(concatText("ab", "cd").view(), "abcd");
  EXPECT_EQ(concatText("", "").view(), "");
  Text a(std::string(32000, 'a'));
  Text b(std::string(767, 'b'));
  EXPECT_EQ(concatText(a, b).length(), 32767);
  // The inner join gives 768 bytes and succeeds; the outer one would reach 32,768, one past the
  // limit.
  EXPECT_EQ(failureOf([&] { concatText(a, concatText(b, "c")); }), 5);
}

// Order is by bytes, not by clock time or number: "9:30" is greater than "10:15" because '9' is
// above '1'. The 80h and FFh cases would come out reversed if bytes were compared as signed.
TEST(CompareText, OrdersByUnsignedBytesThenLength) {
  struct Case {
    std::string first, second;
    Ordering expected;
  };
  const Case cases[] = {
      {"09:30", "10:15", Ordering::less},  {"9:30", "10:15", Ordering::greater},  {"", "a", Ordering::less},
      {"", "", Ordering::equal},           {"ab", "abc", Ordering::less},         {"abc", "ab", Ordering::greater},
      {"\x80", "\x7f", Ordering::greater}, {"a\xff", "a\x01", Ordering::greater}, {"\0"s, "", Ordering::greater},
      {"ABC", "abc", Ordering::less},  // no case folding
      {"13:05", "13:05", Ordering::equal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareText(Text(c.first), Text(c.second)), c.expected) << c.first << " vs " << c.second;
  }
}

// Positions count from 1, so 0 is free to mean not found: "/INIT" sits at offset 2 of "A /INIT"
// and gives 3. The search is case-sensitive, and a zero byte can be found like any other.
TEST(FindText, FirstOccurrenceOneBased) {
  struct Case {
    std::string text, pattern;
    int expected;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "x", 0},
      {"abc", "", 1},
      {"x/init", "/INIT", 0},
      {"A /INIT", "/INIT", 3},
      {"@TIME@ @TIME@", "@TIME@", 1},
      {"ab", "abc", 0},
      {"aab", "ab", 2},
      {"abc", "c", 3},
      {"a\0b"s, "\0"s, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findText(Text(c.text), Text(c.pattern)), c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(LeftAndRightPart, CountsFromZeroToBeyondTheLength) {
  Text t("hello");
  EXPECT_EQ(leftPart(t, 0).view(), "");
  EXPECT_EQ(rightPart(t, 0).view(), "");
  EXPECT_EQ(leftPart(t, 2).view(), "he");
  EXPECT_EQ(rightPart(t, 2).view(), "lo");
  EXPECT_EQ(leftPart(t, 5).view(), "hello");
  // A count beyond the length is cut down to 5, so the start offset becomes 0 instead of negative.
  EXPECT_EQ(rightPart(t, 32767).view(), "hello");
  EXPECT_EQ(leftPart(Text(), 3).view(), "");
  EXPECT_EQ(failureOf([&] { leftPart(t, -1); }), 5);
  EXPECT_EQ(failureOf([&] { rightPart(t, -1); }), 5);
}

TEST(TextLength, CountsBytes) {
  EXPECT_EQ(textLength(""), 0);
  // Zero bytes count towards the length; they do not end the text.
  EXPECT_EQ(textLength(Text("\0\0"s)), 2);
}

TEST(RepeatChar, CopiesTheFirstByteWithItsChecksInOrder) {
  EXPECT_EQ(repeatChar(0, " ").view(), "");
  EXPECT_EQ(repeatChar(2, "ab").view(), "aa");
  EXPECT_EQ(repeatChar(3, Text("\0z"s)).view(), "\0\0\0"s);
  EXPECT_EQ(repeatChar(32767, "x").length(), 32767);
  // An empty text fails even for a count of 0, where no byte would be copied.
  EXPECT_EQ(failureOf([] { repeatChar(0, ""); }), 5);
  EXPECT_EQ(failureOf([] { repeatChar(-1, ""); }), 5);
  EXPECT_EQ(failureOf([] { repeatChar(-1, "a"); }), 5);
  EXPECT_EQ(failureOf([] { repeatChar(32768, "a"); }), 5);
}

// The bytes replaced are the smallest of the length asked for, the room from start to the target's
// end, and the source's length. For "abc", 3, 32767, "zz" that is min(32767, 1, 2) = 1, giving
// "abz".
TEST(OverwriteAt, ReplacesInPlaceAndKeepsTheLength) {
  struct Case {
    std::string target;
    int start, length;
    std::string source, expected;
  };
  const Case cases[] = {
      {"13:05", 1, 2, " 1", " 1:05"},     {"13:05", 1, 2, "9", "93:05"},    // a one-byte source changes one byte
      {"13:05", 4, 5, "abcdef", "13:ab"},                                   // cut at the end of the target
      {"13:05", 5, 1, "xyz", "13:0x"},    {"13:05", 2, 0, "xyz", "13:05"},  // length 0 changes nothing
      {"13:05", 1, 9, "", "13:05"},                                         // an empty source changes nothing
      {"abc", 3, 32767, "zz", "abz"},
  };
  for (const Case& c : cases) {
    Text target(c.target);
    overwriteAt(target, c.start, c.length, Text(c.source));
    EXPECT_EQ(target.view(), c.expected) << c.target << " " << c.start << " " << c.length;
  }
}

// Start must name an existing byte, so 6 fails on a five-byte target and an empty target has no
// valid start, even with length 0.
TEST(OverwriteAt, BadArgumentsRaise5AndLeaveTheTargetUntouched) {
  struct Case {
    std::string target;
    int start, length;
  };
  const Case cases[] = {
      {"13:05", 0, 2}, {"13:05", -1, 2}, {"13:05", 1, -1}, {"13:05", 6, 1}, {"", 1, 0}, {"", 0, -1},
  };
  for (const Case& c : cases) {
    Text target(c.target);
    EXPECT_EQ(failureOf([&] { overwriteAt(target, c.start, c.length, "xx"); }), 5)
        << c.target << " " << c.start << " " << c.length;
    EXPECT_EQ(target.view(), c.target);
  }
}

TEST(Trim, RemovesBlanksOnlyAtTheirEnd) {
  EXPECT_EQ(trimLeading("  a b  ").view(), "a b  ");
  EXPECT_EQ(trimTrailing("  a b  ").view(), "  a b");
  // Only the space byte is trimmed. A tab, or the zero byte in the last case, stops the trimming
  // and shields the blanks behind it.
  EXPECT_EQ(trimLeading("\t a").view(), "\t a");
  EXPECT_EQ(trimTrailing("a \t").view(), "a \t");
  EXPECT_EQ(trimLeading("   ").view(), "");
  EXPECT_EQ(trimTrailing("   ").view(), "");
  EXPECT_EQ(trimLeading("").view(), "");
  EXPECT_EQ(trimTrailing(Text(" \0 "s)).view(), " \0"s);
}

TEST(AsciiTest, OnlyLowerCaseLettersChange) {
  // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges, so a range test off
  // by one would show here.
  EXPECT_EQ(upperAscii("az AZ @[`{ 09 \xE9\xFF\0"s), "AZ AZ @[`{ 09 \xE9\xFF\0"s);
}

}  // namespace
}  // namespace salutron
