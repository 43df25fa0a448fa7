/*
 * Formats printf-style text in two stages. FormatCommon walks the format once, parses each
 * conversion into a Spec, reads its argument and puts the result through Output, which cuts at the
 * capacity. At the first form it does not handle it gives up on the whole format, and FormatInto
 * lets vsnprintf write everything again from the start of the buffer. That works because
 * FormatCommon reads a copy of the argument list, which leaves the caller's list untouched for the
 * second stage. Both stages end with a zero byte and the number of bytes stored.
 */
#include "shared/print_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace zeb {

namespace {

// The first `capacity` bytes put; the rest is dropped.
class Output {
 public:
  Output(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Put(const char* bytes, size_t count) {
    // size_ never exceeds capacity_, so the subtraction cannot wrap; once the buffer is full,
    // later calls store nothing.
    count = std::min(count, capacity_ - size_);
    if (count == 0) return;
    std::memcpy(out_ + size_, bytes, count);
    size_ += count;
  }
  void Fill(char c, size_t count) {
    count = std::min(count, capacity_ - size_);
    if (count == 0) return;
    std::memset(out_ + size_, c, count);
    size_ += count;
  }
  size_t size() const { return size_; }

 private:
  char* out_;
  size_t capacity_;
  size_t size_ = 0;
};

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrdiff };

// One parsed conversion. A precision of -1 means none was given, which differs from 0: "%d" prints
// 0 as "0", "%.0d" prints no digit for it.
struct Spec {
  bool left = false;
  bool plus = false;
  bool blank = false;
  bool zero = false;
  size_t width = 0;
  int precision = -1;  // none
  Length length = Length::kNone;
};

// Widths and precisions above this go to vsnprintf, which knows when they
// overflow its count.
constexpr int kMostNumber = 1 << 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of digits; false when it is too large.
bool ReadNumber(const char*& p, int& value) {
  // Without digits the value is 0, so "%d" gets width 0 and "%.d" gets precision 0.
  value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + (*p - '0');
    // Checked after each digit, so the product above stays within an int: at most 1048576 * 10 +
    // 9.
    if (value > kMostNumber) return false;
    ++p;
  }
  return true;
}

void PutPadded(Output& out, const Spec& spec, const char* bytes, size_t count) {
  const size_t pad = spec.width > count ? spec.width - count : 0;
  if (!spec.left) out.Fill(' ', pad);
  out.Put(bytes, count);
  if (spec.left) out.Fill(' ', pad);
}

// The digits of `magnitude` in `kBase`, stored backwards from `end`; their
// count. A constant base lets the compiler divide by multiplying.
template <unsigned kBase>
size_t PutDigits(unsigned long long magnitude, char* end, const char* digit_chars) {
  // The lowest digit comes first, so storing backwards leaves the digits in reading order. The
  // loop runs once even for 0, which gives "0".
  size_t count = 0;
  do {
    *(end - ++count) = digit_chars[magnitude % kBase];
    magnitude /= kBase;
  } while (magnitude != 0);
  return count;
}

void PutInteger(Output& out, const Spec& spec, unsigned long long magnitude, bool negative,
                bool is_signed, unsigned base, bool upper) {
  // Octal is the longest case: 64 bits need 22 digits.
  char digits[24];
  size_t count = 0;
  // A precision of 0 prints no digits for 0.
  if (magnitude != 0 || spec.precision != 0) {
    switch (base) {
      case 10:
        count = PutDigits<10>(magnitude, digits + sizeof digits, "0123456789");
        break;
      case 16:
        count = PutDigits<16>(magnitude, digits + sizeof digits,
                              upper ? "0123456789ABCDEF" : "0123456789abcdef");
        break;
      default:
        count = PutDigits<8>(magnitude, digits + sizeof digits, "01234567");
        break;
    }
  }
  char sign = '\0';
  if (is_signed) {
    if (negative) {
      sign = '-';
    } else if (spec.plus) {
      sign = '+';
    } else if (spec.blank) {
      sign = ' ';
    }
  }
  // For "%5.3d" and 7 there is one digit, two precision zeros, a body of 3 and a pad of 2: two
  // blanks, then "007".
  const size_t precision = spec.precision < 0 ? 0 : static_cast<size_t>(spec.precision);
  const size_t zeros = precision > count ? precision - count : 0;
  const size_t body = (sign != '\0' ? 1 : 0) + zeros + count;
  const size_t pad = spec.width > body ? spec.width - body : 0;
  // The 0 flag pads with zeros after the sign, unless a precision is given
  // or the field is left-justified.
  const bool zero_pad = spec.zero && !spec.left && spec.precision < 0;
  // Just one of the three fills of pad applies. With "%05d" and -12 the body is 3 and pad is 2, so
  // the sign goes first and the zeros after it: "-0012".
  if (!spec.left && !zero_pad) out.Fill(' ', pad);
  if (sign != '\0') out.Put(&sign, 1);
  if (zero_pad) out.Fill('0', pad);
  out.Fill('0', zeros);
  out.Put(digits + sizeof digits - count, count);
  if (spec.left) out.Fill(' ', pad);
}

// The type given to va_arg must match what the caller passed after promotion: char and short
// arrive as int and are cut afterwards, so "%hhd" with 128 prints -128. The list is taken by
// reference so that each read moves the caller's position on.
long long SignedArgument(Length length, va_list& args) {
  switch (length) {
    case Length::kNone:
      return va_arg(args, int);
    case Length::kChar:
      return static_cast<signed char>(va_arg(args, int));
    case Length::kShort:
      return static_cast<short>(va_arg(args, int));
    case Length::kLong:
      return va_arg(args, long);
    case Length::kLongLong:
      return va_arg(args, long long);
    case Length::kMax:
      return va_arg(args, intmax_t);
    case Length::kSize:
      return va_arg(args, std::make_signed_t<size_t>);
    case Length::kPtrdiff:
      return va_arg(args, ptrdiff_t);
  }
  return 0;
}

unsigned long long UnsignedArgument(Length length, va_list& args) {
  switch (length) {
    case Length::kNone:
      return va_arg(args, unsigned);
    case Length::kChar:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::kShort:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::kLong:
      return va_arg(args, unsigned long);
    case Length::kLongLong:
      return va_arg(args, unsigned long long);
    case Length::kMax:
      return va_arg(args, uintmax_t);
    case Length::kSize:
      return va_arg(args, size_t);
    case Length::kPtrdiff:
      return va_arg(args, std::make_unsigned_t<ptrdiff_t>);
  }
  return 0;
}

// Formats what it can; false at the first conversion it leaves to
// vsnprintf (the arguments are then partly read).
bool FormatCommon(Output& out, const char* p, va_list& args) {
  for (;;) {
    const char* literal = p;
    while (*p != '\0' && *p != '%') ++p;
    out.Put(literal, static_cast<size_t>(p - literal));
    if (*p == '\0') return true;
    ++p;  // the '%'
    if (*p == '%') {
      out.Put(p, 1);
      ++p;
      continue;
    }

    Spec spec;
    // Flags come in any order and may repeat. A leading 0 is taken here, so in "%05d" the width is
    // 5.
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '+') {
        spec.plus = true;
      } else if (*p == ' ') {
        spec.blank = true;
      } else if (*p == '0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      ++p;
      if (IsDigit(*p)) return false;  // a numbered argument
      const int width = va_arg(args, int);
      // The range is tested before the sign is turned, so the negation below cannot overflow. A
      // width of -12 becomes left-justified in 12.
      if (width < -kMostNumber || width > kMostNumber) return false;
      if (width < 0) spec.left = true;
      spec.width = static_cast<size_t>(width < 0 ? -width : width);
    } else {
      int width = 0;
      // Digits followed by $ number an argument, as in "%2$s"; arguments are read here only in
      // order.
      if (!ReadNumber(p, width) || *p == '$') return false;
      spec.width = static_cast<size_t>(width);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        if (IsDigit(*p)) return false;
        const int precision = va_arg(args, int);
        if (precision > kMostNumber) return false;
        // A negative precision from an argument counts as none given.
        spec.precision = precision < 0 ? -1 : precision;
      } else if (!ReadNumber(p, spec.precision)) {
        return false;
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        spec.length = Length::kShort;
        if (*p == 'h') {
          ++p;
          spec.length = Length::kChar;
        }
        break;
      case 'l':
        ++p;
        spec.length = Length::kLong;
        if (*p == 'l') {
          ++p;
          spec.length = Length::kLongLong;
        }
        break;
      case 'j':
        ++p;
        spec.length = Length::kMax;
        break;
      case 'z':
        ++p;
        spec.length = Length::kSize;
        break;
      case 't':
        ++p;
        spec.length = Length::kPtrdiff;
        break;
      default:
        break;
    }

    // If the format ends here, this takes the zero byte and p stands past the end, but the default
    // case returns before p is read again.
    const char conversion = *p++;
    switch (conversion) {
      case 'd':
      case 'i': {
        const long long value = SignedArgument(spec.length, args);
        // Negated as unsigned, so the lowest long long, whose positive value does not fit the
        // type, still gives its right magnitude.
        const unsigned long long magnitude = value < 0
                                                 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        PutInteger(out, spec, magnitude, value < 0, true, 10, false);
        break;
      }
      case 'u':
        PutInteger(out, spec, UnsignedArgument(spec.length, args), false, false, 10, false);
        break;
      case 'x':
        PutInteger(out, spec, UnsignedArgument(spec.length, args), false, false, 16, false);
        break;
      case 'X':
        PutInteger(out, spec, UnsignedArgument(spec.length, args), false, false, 16, true);
        break;
      case 'o':
        PutInteger(out, spec, UnsignedArgument(spec.length, args), false, false, 8, false);
        break;
      case 'c': {
        if (spec.length != Length::kNone) return false;  // wide
        // Only the low byte counts: 0x141 prints "A". A zero byte is stored and counted like any
        // other.
        const char c = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
        PutPadded(out, spec, &c, 1);
        break;
      }
      case 's': {
        if (spec.length != Length::kNone) return false;  // wide
        const char* text = va_arg(args, const char*);
        if (text == nullptr) return false;
        size_t count = 0;
        if (spec.precision < 0) {
          count = std::strlen(text);
        } else {
          // No further than the precision: the text need not end in a zero.
          while (count < static_cast<size_t>(spec.precision) && text[count] != '\0') ++count;
        }
        PutPadded(out, spec, text, count);
        break;
      }
      // The parsing above takes no #, ' or L, so "%#x" ends up here with # as its conversion, as
      // do the floating-point conversions and "%5%".
      default:
        return false;
    }
  }
}

}  // namespace

size_t FormatInto(char* out, size_t capacity, const char* format, va_list args) {
  va_list mine;
  va_copy(mine, args);
  Output output(out, capacity);
  const bool done = FormatCommon(output, format, mine);
  va_end(mine);
  if (done) {
    // size() is at most capacity, and out has room for one byte more.
    out[output.size()] = '\0';
    return output.size();
  }
  const int length = std::vsnprintf(out, capacity + 1, format, args);
  if (length <= 0) {
    out[0] = '\0';
    return 0;
  }
  // vsnprintf returns the full length even when it had to cut the text.
  return std::min(static_cast<size_t>(length), capacity);
}

size_t FormatTo(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t size = FormatInto(out, capacity, format, args);
  va_end(args);
  return size;
}

}  // namespace zeb
