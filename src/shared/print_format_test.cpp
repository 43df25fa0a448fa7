/*
 * Checks FormatInto against the C library by running the same format and arguments through
 * snprintf and comparing the results at several capacities, so no expected text is written out by
 * hand. ForEachSpec builds formats from every combination of the flag, width and precision tables,
 * and the integer cases run each one over a list of values for each integer length modifier. Later
 * tests cover long texts, widths from arguments and the forms handed to vsnprintf.
 */
#include "shared/print_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <type_traits>

namespace zeb {
namespace {

// Turns the arguments into the va_list that FormatInto takes; a parameter pack cannot be passed as
// one directly.
__attribute__((format(printf, 3, 4))) size_t Into(char* out, size_t capacity, const char* format,
                                                  ...) {
  va_list args;
  va_start(args, format);
  const size_t size = FormatInto(out, capacity, format, args);
  va_end(args);
  return size;
}

// FormatInto against what snprintf makes of the same format and arguments,
// cut to each of the capacities.
template <typename... Args>
void ExpectAsSnprintf(const std::string& format, Args... args) {
  // A first call without a buffer gives only the length. If it fails, whole stays empty, to match
  // the 0 that FormatInto returns.
  const int length = std::snprintf(nullptr, 0, format.c_str(), args...);
  std::string whole(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::snprintf(whole.data(), whole.size() + 1, format.c_str(), args...);
  // Capacity 0 leaves room for the zero byte alone; 511 and that byte fill out exactly.
  for (const size_t capacity : {size_t{0}, size_t{1}, size_t{4}, size_t{511}}) {
    char out[512];
    const size_t size = Into(out, capacity, format.c_str(), args...);
    // Built from the size, not up to a zero byte, so a zero printed by "%c" is compared too.
    ASSERT_EQ(std::string(out, size), whole.substr(0, capacity))
        << "format \"" << format << "\" capacity " << capacity;
  }
}

// Sets where one flag overrides another are included: - over 0, and + over the blank.
const char* const kFlags[] = {"", "-", "+", " ", "0", "-0", "+0", " 0", "+ ", "-+ 0"};
const char* const kWidths[] = {"", "1", "3", "12"};
const char* const kPrecisions[] = {"", ".", ".0", ".1", ".5"};

// Every flag, width and precision with a conversion, between literal text.
template <typename Check>
void ForEachSpec(const std::string& length_and_conversion, Check check) {
  // 10 flag sets, 4 widths and 5 precisions make 200 formats for each conversion.
  for (const char* flags : kFlags) {
    for (const char* width : kWidths) {
      for (const char* precision : kPrecisions) {
        check("<%" + std::string(flags) + width + precision + length_and_conversion + ">");
      }
    }
  }
}

template <typename Signed>
void SignedCases(const std::string& length) {
  // Many values lie at or next to the limits of the integer types, where cutting to a length
  // changes the result.
  const long long values[] = {0,   1,     -1,     7,     -42,     127,     128,       -129,
                              255, 32767, -32768, 65536, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN};
  for (const char* conversion : {"d", "i"}) {
    ForEachSpec(length + conversion, [&](const std::string& format) {
      // The cast wraps for narrower types: LLONG_MAX as an int is -1.
      for (const long long value : values) ExpectAsSnprintf(format, static_cast<Signed>(value));
    });
  }
}

template <typename Unsigned>
void UnsignedCases(const std::string& length) {
  const unsigned long long values[] = {0,   1,   7,     8,     15,       16,
                                       255, 256, 65535, 65536, UINT_MAX, ULLONG_MAX};
  for (const char* conversion : {"u", "x", "X", "o"}) {
    ForEachSpec(length + conversion, [&](const std::string& format) {
      for (const unsigned long long value : values) {
        ExpectAsSnprintf(format, static_cast<Unsigned>(value));
      }
    });
  }
}

TEST(FormatIntoTest, IntegersWithEveryFlagWidthPrecisionAndLength) {
  // hh and h take an int and print it as a char or a short.
  SignedCases<int>("");
  SignedCases<int>("hh");
  SignedCases<int>("h");
  SignedCases<long>("l");
  SignedCases<long long>("ll");
  SignedCases<intmax_t>("j");
  SignedCases<std::make_signed_t<size_t>>("z");
  SignedCases<ptrdiff_t>("t");
  UnsignedCases<unsigned>("");
  UnsignedCases<unsigned>("hh");
  UnsignedCases<unsigned>("h");
  UnsignedCases<unsigned long>("l");
  UnsignedCases<unsigned long long>("ll");
  UnsignedCases<uintmax_t>("j");
  UnsignedCases<size_t>("z");
  UnsignedCases<std::make_unsigned_t<ptrdiff_t>>("t");
}

TEST(FormatIntoTest, CharactersAndStringsWithEveryFlagWidthAndPrecision) {
  ForEachSpec("c", [](const std::string& format) {
    // 0x141 does not fit a char and prints as its low byte, 0x41.
    for (const int c : {int{'a'}, 0, 0xFF, 0x141}) ExpectAsSnprintf(format, c);
  });
  // Longer than the largest capacity, 511, so it is cut even without a width.
  const std::string long_text(600, 'z');
  ForEachSpec("s", [&](const std::string& format) {
    for (const char* text : {"", "a", "abcdef", "{C1x", long_text.c_str()}) {
      ExpectAsSnprintf(format, text);
    }
  });
  // A precision bounds what is read of a text without a zero at its end.
  const char unterminated[3] = {'a', 'b', 'c'};
  ExpectAsSnprintf("[%.3s][%.2s]", unterminated, unterminated);
}

TEST(FormatIntoTest, WidthsAndPrecisionsFromArguments) {
  for (const int width : {-12, -3, -1, 0, 1, 5, 40}) {
    for (const int precision : {-5, -1, 0, 2, 9}) {
      ExpectAsSnprintf("[%*d][%.*d][%*.*s][%0*i][%-*u]", width, 42, precision, -7, width, precision,
                       "abcdef", width, -3, width, 5u);
    }
  }
}

TEST(FormatIntoTest, TextsAroundAndPastTheCapacity) {
  const std::string long_text(700, 'y');
  ExpectAsSnprintf("%s%s", long_text.c_str(), long_text.c_str());
  // The padding alone, 699 blanks, runs past the largest capacity, and what follows it must be
  // dropped.
  ExpectAsSnprintf("%-700s|%i", "x", 5);
  ExpectAsSnprintf("%700i|%s", 5, "x");
  ExpectAsSnprintf(" Conference %3i, %-8s: %3i Message%s Imported.\r\n", 7, "GENERAL", 1, "");
  ExpectAsSnprintf("100%% done %% %s", "x");
  // Every cut of a mixed text.
  const char* format = "ab%3i|%-5s|%%|%c|%05d|%x";
  char whole[128];
  const int length = std::snprintf(whole, sizeof whole, format, 42, "xy", 'q', -12, 255u);
  // The whole text is 24 bytes, so the capacities run from 0 to 26: each cut, the exact fit and
  // two with room to spare.
  for (size_t capacity = 0; capacity <= static_cast<size_t>(length) + 2; ++capacity) {
    char out[128];
    const size_t size = Into(out, capacity, format, 42, "xy", 'q', -12, 255u);
    EXPECT_EQ(std::string(out, size),
              std::string(whole, std::min(capacity, static_cast<size_t>(length))))
        << capacity;
  }
}

// Conversions and forms left to vsnprintf give what it gives.
TEST(FormatIntoTest, OtherConversionsAsTheCLibraryMakesThem) {
  ExpectAsSnprintf("%f|%5.2f|%e|%g|%a", 3.25, -1.5, 1e10, 0.0001, 1.0);
  ExpectAsSnprintf("%Lf", 2.5L);
  ExpectAsSnprintf("%#x|%#o|%#X|%i", 255u, 8u, 0u, 3);
  ExpectAsSnprintf("%'d|%s", 1234567, "x");
  ExpectAsSnprintf("%2$s %1$s %2$s", "one", "two");
  ExpectAsSnprintf("%*1$d|", 5);
  ExpectAsSnprintf("%ls|%lc|%s", L"wide", static_cast<wint_t>(L'w'), "x");
  ExpectAsSnprintf("[%s][%.3s][%8s]", static_cast<const char*>(nullptr),
                   static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  ExpectAsSnprintf("%p|%s", static_cast<const void*>(nullptr), "x");
  ExpectAsSnprintf("[%5%][%-3%]", 1);
  ExpectAsSnprintf("%y%s", "x");
  ExpectAsSnprintf("%Zd|%qd", size_t{3}, 4LL);
  // On reaching the bare percent sign FormatCommon has already read and stored "x", so vsnprintf
  // must start again from the first argument.
  ExpectAsSnprintf("%s %", "x");
  // The width is above kMostNumber, so ReadNumber refuses it.
  ExpectAsSnprintf("%99999999999d", 1);
}

}  // namespace
}  // namespace zeb
