#include "door/terminal/text_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/run/door.h"
#include "door/run/key_wait.h"
#include "shared/text.h"
#include "tests/support/prompt_fixture.h"

namespace zeb {
namespace {

using testing::PromptFixture;

constexpr const char* kBanner = "\r\n* Ctrl-K(^K) or ^X Aborts, ^S Pauses (^Q Resumes) *\r\n";

TEST(FindTextVariantTest, ColourAndGraphicsVariantsByMode) {
  struct Case {
    int graphics_mode;
    std::vector<std::string> files;
    std::string name;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {2, {"TEXT/MENUC", "TEXT/MENUG", "TEXT/MENU"}, "TEXT\\MENU", "TEXT\\MENUC"},
      {2, {"TEXT/MENUG", "TEXT/MENU"}, "TEXT\\MENU", "TEXT\\MENUG"},
      {1, {"TEXT/MENUC", "TEXT/MENU"}, "TEXT\\MENU", "TEXT\\MENU"},
      {1, {"TEXT/MENUC"}, "TEXT\\MENU", std::nullopt},
      {0, {"TEXT/MENUC", "TEXT/MENUG", "TEXT/MENU"}, "TEXT\\MENU", "TEXT\\MENU"},
      {2, {}, "TEXT\\MENU", std::nullopt},
      // Names on disk in any case; the variant letter before the extension.
      {2, {"text/menuc"}, "TEXT\\MENU", "TEXT\\MENUC"},
      {2, {"HELP/AC.HLP", "HELP/A.HLP"}, "HELP\\A.HLP", "HELP\\AC.HLP"},
      {1, {"TEXT/MENUG"}, "C:\\TEXT\\MENU", "C:\\TEXT\\MENUG"},
      // A base name of 8 characters has no variants.
      {2, {"TEXT/WELCOMESC", "TEXT/WELCOMES"}, "TEXT\\WELCOMES", "TEXT\\WELCOMES"},
      {2, {"TEXT/WELCOMESC"}, "TEXT\\WELCOMES", std::nullopt},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    f.door().caller.graphics_mode = c.graphics_mode;
    for (const std::string& file : c.files) f.dir().WriteFile(file, "text\n");
    std::string path = c.name;
    const std::optional<platform::FileStamp> stamp = FindTextVariant(f.door(), path);
    EXPECT_EQ(stamp.has_value(), c.found.has_value()) << c.name;
    EXPECT_EQ(path, c.found.value_or(c.name)) << c.name;
    if (c.found && stamp) {
      EXPECT_EQ(*stamp, *f.door().files.ModificationTime(path));
    }
  }
}

TEST(DisplayTextFileTest, ShowsLinesWithMacrosAndEndsInBaseMode) {
  PromptFixture f;
  f.door().page_length = 23;
  f.dir().WriteFile("TEXT/WELCOME", "Hello {FN!\r\n{VYFixed{ZZ.\r\nLast\r\n");
  DisplayTextFile(f.door(), "TEXT\\WELCOME");
  EXPECT_EQ(f.screen().Text(), std::string(kBanner) + "Hello John!\r\n   Fixed   .\r\nLast\r\n");
  EXPECT_FALSE(f.door().fixed_width_mode);

  // Nothing at all for a file that is not there.
  f.screen().Take();
  DisplayTextFile(f.door(), "TEXT\\NEWUSER");
  EXPECT_EQ(f.screen().Take(), "");

  // A DOS editor's Ctrl-Z ends the file: neither it nor what follows is shown.
  f.dir().WriteFile("TEXT/GOODBYE", "Bye\r\n\x1A\r\nstale\r\n");
  DisplayTextFile(f.door(), "TEXT\\GOODBYE");
  EXPECT_EQ(f.screen().Take(), std::string(kBanner) + "Bye\r\n");
}

// Lines "L01".."L30", with `directives` put into the lines they name.
std::string Lines(const std::vector<std::pair<int, std::string>>& directives) {
  std::string text;
  for (int i = 1; i <= 30; ++i) {
    std::string line = Format("L%02i", i);
    for (const auto& [number, directive] : directives) {
      // The directive goes at the end of the line, as in "L01{PB", so the visible text of the line
      // stays as it was.
      if (number == i) line += directive;
    }
    text += line + "\n";
  }
  return text;
}

TEST(DisplayTextFileTest, PagesAtThePageLengthAndObeysDirectives) {
  struct Case {
    const char* what;
    uint16_t page_length;
    std::vector<std::pair<int, std::string>> directives;
    std::string key;      // typed before the display: the first More prompt's answer
    int last_line;        // the last line shown
    bool ends_at_prompt;  // the display ends at a More prompt nobody answers
  };
  const Case cases[] = {
      {"24 lines a page", 23, {}, "", 24, true},
      {"a prompt after each line", 0, {}, "", 1, true},
      {"non-stop from the first line", 0, {{1, "{NS"}}, "", 30, false},
      {"page break", 5, {{1, "{PB"}}, "", 1, true},
      {"page break, then Y", 5, {{1, "{PB"}}, "y", 7, true},
      {"page break, then C", 5, {{1, "{PB"}}, "c", 30, false},
      {"page break, then N", 5, {{1, "{PB"}}, "n", 1, false},
      {"page break, then A", 5, {{1, "{PB"}}, "a", 1, false},
      {"count cleared", 5, {{4, "{CS"}}, "", 9, true},
  };
  for (const Case& c : cases) {
    PromptFixture f;
    f.door().page_length = c.page_length;
    f.door().turbo_keys = true;
    f.dir().WriteFile("TEXT/LIST", Lines(c.directives));
    f.Type(c.key);
    // With no key left a prompt does not return: the display leaves through an exit, and
    // ExitCodeOf then holds a value. A display that ends by itself gives none.
    const std::optional<int> exit = f.ExitCodeOf([&] { DisplayTextFile(f.door(), "TEXT\\LIST"); });
    EXPECT_EQ(exit.has_value(), c.ends_at_prompt) << c.what;
    const std::string shown = f.screen().Text();
    EXPECT_NE(shown.find(Format("L%02i\r\n", c.last_line)), std::string::npos) << c.what;
    if (c.last_line < 30) {
      EXPECT_EQ(shown.find(Format("L%02i", c.last_line + 1)), std::string::npos) << c.what;
    }
    if (c.ends_at_prompt) {
      // The prompt follows the last line, and nothing answers it.
      EXPECT_NE(shown.find(Format("L%02i\r\nMore [Y]es,N)o,C)ont,A)bort: \r\n\r\n", c.last_line)),
                std::string::npos)
          << c.what;
    }
    // The directives never reach the caller.
    EXPECT_EQ(shown.find('{'), std::string::npos) << c.what;
  }
}

TEST(DisplayTextFileTest, AKeyStopsTheListingAndAnswersTheNextPrompt) {
  PromptFixture f;
  f.ConnectCaller();
  f.door().page_length = 23;
  f.dir().WriteFile("TEXT/LIST", Lines({}));
  // The key is there before the display begins, so MoreCheck finds it after L01, with the count
  // still far below the page length.
  f.Send("q");
  DisplayTextFile(f.door(), "TEXT\\LIST");
  // Only the output to the caller is purged. The local screen keeps the banner and L01, followed
  // by the line end that CheckAbortKey adds.
  EXPECT_EQ(f.screen().Text(), std::string(kBanner) + "L01\r\n\r\n");
  // What the caller had not received yet is thrown away.
  const std::string received = f.Received();
  EXPECT_TRUE(received.ends_with("\r\n")) << received;
  EXPECT_EQ(received.find("L02"), std::string::npos);
  // Stopping the listing does not use up the key, so it is still there, as typed, for the next
  // wait.
  EXPECT_EQ(WaitKey(f.door()), 'q');
}

}  // namespace
}  // namespace zeb
