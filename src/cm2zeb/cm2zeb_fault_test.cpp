// CM2ZEB stopped part way through appending to ZEB.CFG: killed between two
// lines, and with writes that fail at every byte. The configuration holds its
// old lines and whole CONF lines only, so the door can still read it.
#include <gtest/gtest.h>

#include <string>

#include "cm2zeb/cm2zeb.h"
#include "platform/console_input.h"
#include "platform/file_system.h"
#include "platform/output_channel.h"
#include "tests/support/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace zeb {
namespace {

using testing::ChildEnd;
using testing::PastLimit;

constexpr char kOldConfig[] = "SYSTEMNAME=Test Board\r\nBBSID=TESTBBS";  // no final line end

class Cm2ZebFaultTest : public ::testing::Test {
 protected:
  Cm2ZebFaultTest() {
    dir_.WriteFile("CONFMAIL.DEF",
                   "C:\\RBBS\\USERS,C:\\RBBS\\MESSAGES\r\n"
                   "C:\\RBBS\\HAMU.DEF,C:\\RBBS\\HAMM.DEF\r\n"
                   "C:\\RBBS\\SALEU.DEF,C:\\RBBS\\SALEM.DEF\r\n"
                   "C:\\RBBS\\PCU.DEF,C:\\RBBS\\PCM.DEF\r\n"
                   "C:\\RBBS\\LOCALU,C:\\RBBS\\LOCAL.MSG\r\n");
  }

  // The program in the calling process; returns its exit code.
  int Cm2Zeb() const {
    testing::InputPipe keyboard("CONFMAIL.DEF\nZEB.CFG\n10\n20\n5\n");
    platform::ConsoleInput input{platform::ConsoleInput(keyboard.read_descriptor())};
    platform::FileSystem fs([](char) { return std::optional<std::string>(); }, dir_.path());
    return RunCm2Zeb(fs, input, platform::OutputChannel(screen_.write_descriptor()));
  }

  testing::TempDir dir_;
  testing::OutputPipe screen_;
};

TEST_F(Cm2ZebFaultTest, ConfigurationKeepsWholeLinesWhereverTheRunStops) {
  dir_.WriteFile("ZEB.CFG", kOldConfig);
  ASSERT_EQ(Cm2Zeb(), kCm2ZebDone);
  const std::string finished = dir_.ReadFile("ZEB.CFG");
  const std::string old_config = kOldConfig;
  ASSERT_EQ(finished.compare(0, old_config.size(), old_config), 0);
  screen_.Take();

  // Killed between two writes (and once inside the first, right after the
  // line end it puts after the old last line): the old text, that line end,
  // then some of the new lines, each whole.
  size_t stops = 0;
  for (size_t end = finished.find('\n', old_config.size()); end != std::string::npos;
       end = finished.find('\n', end + 1)) {
    SCOPED_TRACE(end);
    dir_.WriteFile("ZEB.CFG", kOldConfig);
    const ChildEnd child =
        testing::RunUnderFileSizeLimit(end + 1, PastLimit::kKills, [&] { return Cm2Zeb(); });
    const std::string now = dir_.ReadFile("ZEB.CFG");
    EXPECT_EQ(now, finished.substr(0, end + 1));
    EXPECT_EQ(child.killed, end + 1 < finished.size());
    ++stops;
  }
  EXPECT_EQ(stops, 6u);
  screen_.Take();

  // Failing at any byte: the file is as it was, and the sysop is told.
  for (size_t limit = old_config.size(); limit < finished.size(); ++limit) {
    SCOPED_TRACE(limit);
    dir_.WriteFile("ZEB.CFG", kOldConfig);
    const ChildEnd child =
        testing::RunUnderFileSizeLimit(limit, PastLimit::kFails, [&] { return Cm2Zeb(); });
    const std::string text = screen_.Take();
    EXPECT_EQ(child.exit_code, kCm2ZebFailed);
    EXPECT_NE(text.find("\nConverting... \nError Writing to ZEB.CFG - It Was Not Changed.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Done."), std::string::npos);
    EXPECT_EQ(dir_.ReadFile("ZEB.CFG"), old_config);
  }
}

}  // namespace
}  // namespace zeb
