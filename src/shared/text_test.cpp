/*
 * Pins the behaviour of the text helpers: splitting lines, formatting, changing case, trimming,
 * replacing, reading numbers, and taking names out of DOS paths. The tests share no state, and the
 * table-driven ones name the failing input in their message. The line splitting test is the one
 * that touches the disk: it states no expected lines itself but sends the same bytes through
 * platform::File and through DosText with TextLines, then compares the two results.
 */
#include "shared/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "shared/short_name.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

// The lines of bytes as the pure readers split them must be the lines a file
// opened in text mode gives its ReadLine: the readers took that reading over.
TEST(TextLinesTest, SplitAsATextModeFileReadsItsLines) {
  // The inputs mix CR, LF and Ctrl-Z in awkward orders. The one with a zero byte passes its
  // length, 12, because a plain literal would end at the zero and lose the rest.
  const std::vector<std::string> inputs = {
      "",
      "one\r\ntwo\r\n",
      "no line end",
      "lone\rCR\r\r\nthen\n\n\r",
      "exactly8\r\n1234567\r\n123456789\n",
      std::string("nul\0inside\r\n", 12),
      "\r\n\r\n\x1a\r\n",
      "CR then Ctrl-Z\r\x1a\n",
      "\r\r\n\r\n\rend\r",
      std::string(20000, 'x') + "\r\n" + std::string(9, 'y') + "\n\r" + std::string(3, 'z'),
  };
  testing::TempDir dir;
  platform::FileSystem files([](char) { return std::nullopt; }, dir.path());
  for (const std::string& bytes : inputs) {
    // Limit 1 cuts nearly everything, npos nothing. Limit 8 meets lines of exactly 8, of 7 and of
    // 9 characters, so a cut falling right before a line end is covered.
    for (size_t limit : {size_t{1}, size_t{8}, std::string::npos}) {
      SCOPED_TRACE(::testing::Message() << '"' << bytes << "\" limit " << limit);
      dir.WriteFile("lines.txt", bytes);
      platform::File file = files.Open("lines.txt", platform::OpenMode::kReadText);
      ASSERT_TRUE(file);
      std::vector<std::string> expected;
      std::string line;
      while (file.ReadLine(line, limit)) expected.push_back(line);

      const std::string text = DosText(bytes);
      TextLines lines(text);
      std::vector<std::string> got;
      while (lines.Next(line, limit)) got.push_back(line);
      // Comparing whole vectors also checks the number of lines, so an extra empty line at the end
      // would fail.
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(FormatTest, FormatsAnyLength) {
  EXPECT_EQ(Format("%-8s|%3i", "MAIN", 7), "MAIN    |  7");
  // 600 characters and the 3 of "end" make 603; from offset 598 two x's and "end" remain, which
  // shows that nothing was cut at the join.
  const std::string long_text = Format("%s%s", std::string(600, 'x').c_str(), "end");
  EXPECT_EQ(long_text.size(), 603u);
  EXPECT_EQ(long_text.substr(598), "xxend");
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(UpperCaseTest, ChangesAsciiLettersOnly) {
  // '{' follows 'z' directly in ASCII, so it catches a letter range that is one too wide. The byte
  // 0x84 must stay as it is.
  EXPECT_EQ(UpperCase("abc\x84z 1{"), "ABC\x84Z 1{");
  EXPECT_EQ(UpperChar('q'), 'Q');
  EXPECT_EQ(UpperChar('\xE1'), '\xE1');
}

TEST(TrimBlanksTest, RemovesBlanksAndTrailingLineFeedsOnly) {
  // Tabs and carriage returns are not blanks, and they stop the trimming. At the end blanks and
  // line feeds go in any mixture, but at the front a line feed stays: " \n X" loses just its first
  // blank.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  NAME  \n\n", "NAME"}, {"A B", "A B"},   {"\tTAB ", "\tTAB"},
      {"LINE\r\n", "LINE\r"},   {"   ", ""},      {"", ""},
      {" \n X", "\n X"},        {"X \n \n", "X"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    TrimBlanks(text);
    EXPECT_EQ(text, c.out) << "input \"" << c.in << "\"";
  }
}

TEST(ReplaceAllTest, ReplacesEveryOccurrence) {
  std::string text = "ESC[0;31mESC[1mESCESC";
  ReplaceAll("ESC", "\x1b", text);
  EXPECT_EQ(text, "\x1b[0;31m\x1b[1m\x1b\x1b");

  text = "esc stays";
  ReplaceAll("ESC", "\x1b", text);
  EXPECT_EQ(text, "esc stays");
}

TEST(ReplaceAllTest, SearchesAgainFromTheBeginning) {
  // Removing the inner "ab" forms a new "ab", which is replaced in its turn.
  std::string text = "aaabbb!";
  // Traced: "aaabbb!" becomes "aabb!", then "ab!", then "!". A single pass from left to right
  // would stop at "aabb!".
  ReplaceAll("ab", "", text);
  EXPECT_EQ(text, "!");

  text = "{{NDD";
  // The match at index 1 turns "{{NDD" into "{ND", which begins before the replaced text, so the
  // search has to go back to find it.
  ReplaceAll("{ND", "N", text);
  EXPECT_EQ(text, "N");
}

TEST(ReplaceAllTest, ReplacementHoldingThePatternDoesNotLoop) {
  std::string text = "sz [FILE] and [FILE]";
  // Searching again from the start would find the pattern inside its own replacement without end,
  // so here each original occurrence is replaced once.
  ReplaceAll("[FILE]", "<[FILE]>", text);
  EXPECT_EQ(text, "sz <[FILE]> and <[FILE]>");

  text = "aa";
  ReplaceAll("a", "aa", text);
  EXPECT_EQ(text, "aaaa");
}

TEST(ReplaceAllTest, EmptyPatternChangesNothing) {
  std::string text = "abc";
  // An empty pattern is found at every position, so it needs a case of its own.
  ReplaceAll("", "x", text);
  EXPECT_EQ(text, "abc");
}

TEST(FileNamePartTest, TakesTextAfterLastBackslashOrColon) {
  EXPECT_EQ(FileNamePart("C:\\RBBS\\HAMM.DEF"), "HAMM.DEF");
  EXPECT_EQ(FileNamePart("D:MESSAGES"), "MESSAGES");
  // Whichever separator stands last decides, be it the backslash after a colon here or the colon
  // after a backslash in the next check.
  EXPECT_EQ(FileNamePart("C:SUB\\FILE.TXT"), "FILE.TXT");
  EXPECT_EQ(FileNamePart("SUB\\ODD:NAME"), "NAME");
  EXPECT_EQ(FileNamePart("PLAIN.TXT"), "PLAIN.TXT");
  EXPECT_EQ(FileNamePart("C:\\DIR\\"), "");
}

TEST(ConferenceShortNameTest, DerivesNameFromMessageFile) {
  // MESSAGES without an extension gives MAIN. A .DEF name loses the extension and the character
  // before it, so HAMM.DEF gives HAM and M.DEF gives an empty name. Other names stay whole, less
  // their path.
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"MESSAGES", "MAIN"},
      {"D:MESSAGES", "MAIN"},
      {"C:\\RBBS\\MESSAGES", "MAIN"},
      {"C:\\RBBS\\MESSAGES.DAT", "MESSAGES.DAT"},
      {"C:\\RBBS\\HAMM.DEF", "HAM"},
      {"D:HAMM.DEF", "HAM"},
      {"PROGRAMM.DEF", "PROGRAM"},
      {"C:\\RBBS\\LOCAL.MSG", "LOCAL.MSG"},
      {"M.DEF", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConferenceShortName(c.file), c.name) << c.file;
  }
}

TEST(CapitalizeWordsTest, UpperFirstLetterOfEachWordLowerTheRest) {
  // Blanks alone start a new word; a hyphen or an apostrophe does not. The E after 0x8E is written
  // \x45 because a plain E would be read as another digit of the escape.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"MCDONALD", "Mcdonald"},
      {"mary-ann O'NEIL", "Mary-ann O'neil"},
      {" LEADING  TWO", " Leading  Two"},
      {"\x8E\x45L", "\x8E\x65l"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    CapitalizeWords(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(ReadDecimalTest, ReadsAsAtolDoes) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Reading stops at the first character that is no digit, a sign must touch its digits, and text
  // without a number gives 0. Values past either end of int64_t stick at that end instead of
  // wrapping.
  const struct {
    const char* in;
    int64_t value;
  } cases[] = {
      {"123", 123},
      {"  \t 42", 42},
      {"-17", -17},
      {"+8", 8},
      {"12AB", 12},
      {"12 34", 12},
      {"ABC", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadDecimal(c.in), c.value) << "input \"" << c.in << "\"";
  }
}

TEST(ReadInt16Test, WrapsLikeASixteenBitInt) {
  EXPECT_EQ(ReadInt16("32767"), 32767);
  // Values wrap by 65536: 32768 - 65536 is -32768, and 70000 - 65536 is 4464.
  EXPECT_EQ(ReadInt16("32768"), -32768);
  EXPECT_EQ(ReadInt16("65535"), -1);
  EXPECT_EQ(ReadInt16("70000"), 4464);
  EXPECT_EQ(ReadInt16("-5"), -5);
  EXPECT_EQ(ReadInt16(" 10,20"), 10);
}

}  // namespace
}  // namespace zeb
