/*
 * Checks the window size on a pty before and after it is sized and on a pipe, then the UTF-8
 * decision, first from locale names and then from the environment. The environment belongs to the
 * whole process, so LocaleEnvironment changes it for one case and then puts it back.
 */
#include "platform/terminal_size.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/test_caller.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TestCaller;

TEST(TerminalSize, OfASizedTerminalOnly) {
  TestCaller pty(TestCaller::Kind::kPty);
  const int terminal = pty.door_descriptor();
  EXPECT_FALSE(TerminalSizeOf(terminal)) << "nobody has sized the pty yet";
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
  const std::optional<TerminalSize> found = TerminalSizeOf(terminal);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->rows, 25);
  EXPECT_EQ(found->columns, 80);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A pipe is an open descriptor but no terminal, so isatty turns it away before the size is
  // asked.
  EXPECT_FALSE(TerminalSizeOf(ends[1]));
  close(ends[0]);
  close(ends[1]);
}

TEST(Locale, Utf8ByName) {
  // The last name mixes upper and lower case and has a suffix: the character set may stand
  // anywhere in the name.
  for (const char* name : {"en_US.UTF-8", "de_DE.utf8", "C.UTF-8", "EN_us.Utf-8@euro"}) {
    EXPECT_TRUE(LocaleNameIsUtf8(name)) << name;
  }
  for (const char* name : {"", "C", "POSIX", "en_US.ISO-8859-1", "ru_RU.KOI8-R", "utf"}) {
    EXPECT_FALSE(LocaleNameIsUtf8(name)) << name;
  }
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* lc_all, const char* lc_ctype, const char* lang) {
    Set("LC_ALL", lc_all);
    Set("LC_CTYPE", lc_ctype);
    Set("LANG", lang);
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    // Copied before the change, since setenv may make the pointer from getenv invalid; nullopt
    // records a variable that was not set.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Locale, FirstSetVariableDecides) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  // C in the second case is set and decides against UTF-8 although LANG names it. The empty LC_ALL
  // in the third is passed over, so de_DE.utf8 decides.
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true}, {"C", nullptr, "en_US.UTF-8", false},
      {"", "de_DE.utf8", "C", true},           {nullptr, "POSIX", "en_US.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    LocaleEnvironment environment(c.lc_all, c.lc_ctype, c.lang);
    EXPECT_EQ(LocaleIsUtf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace zeb::platform
