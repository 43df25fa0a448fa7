#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process_watch.h"
#include "tests/support/temp_dir.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TempDir;

// A descriptor on a file of the scratch directory, closed with the object.
class OpenFile {
 public:
  OpenFile(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

ProgramSetup In(const TempDir& dir) {
  ProgramSetup setup;
  setup.directory = dir.path();
  return setup;
}

TEST(RunCommandProcessorTest, RunsTheCommandLineThroughShUnlessTheProcessorCanBeStarted) {
  for (const char* processor : {"", "/no/such/comspec"}) {
    TempDir dir;
    // The quotes, the redirection and the second command need a shell to work, and 3 differs from
    // both success and the -1 a ProgramEnd starts with.
    const ProgramEnd end = RunCommandProcessor(processor, "printf 'a b' > out; exit 3", In(dir));
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.exit_status, 3) << processor;
    EXPECT_EQ(dir.ReadFile("out"), "a b") << processor;
  }
}

TEST(RunCommandProcessorTest, TheNamedProcessorGetsDashCAndTheCommand) {
  TempDir dir;
  // Writes its first two arguments with a bar between them: had the command been split into words,
  // just zip would follow the bar, and a * expanded by a shell would show as file names.
  dir.WriteFile("comspec", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > seen\n");
  // Without the execute bit the script could not be started, and sh would run the command instead.
  chmod(dir.Path("comspec").c_str(), 0755);
  RunCommandProcessor(dir.Path("comspec"), "zip -jq X.QWK *", In(dir));
  EXPECT_EQ(dir.ReadFile("seen"), "-c|zip -jq X.QWK *");
}

TEST(RunCommandProcessorTest, GivesTheProgramTheChosenStreamsAndNothingElse) {
  TempDir dir;
  dir.WriteFile("in", "abc");
  OpenFile input(dir.Path("in"), O_RDONLY);
  OpenFile output(dir.Path("out"), O_WRONLY | O_CREAT);
  OpenFile errors(dir.Path("err"), O_WRONLY | O_CREAT);
  // A descriptor of the door's that is not marked close-on-exec.
  const int leaked = dup(output.fd());
  // The program has 0 to 2 open anyway, so the probe below needs a higher number.
  ASSERT_GE(leaked, 3);
  ProgramSetup setup = In(dir);
  setup.input_fd = input.fd();
  setup.output_fd = output.fd();
  setup.error_fd = errors.fd();
  const std::string command = "tr a-z A-Z; echo oops >&2; test -e /proc/self/fd/" +
                              std::to_string(leaked) + " && echo leaked >&2";
  RunCommandProcessor("", command, setup);
  close(leaked);
  EXPECT_EQ(dir.ReadFile("out"), "ABC");
  EXPECT_EQ(dir.ReadFile("err"), "oops\n");

  // /dev/null in place of a descriptor.
  setup.input_fd = kNullDevice;
  // The output descriptor still stands after ABC, so anything cat wrote would be added there; from
  // /dev/null it reads end of file at once.
  setup.error_fd = kNullDevice;
  RunCommandProcessor("", "cat; echo more >&2", setup);
  EXPECT_EQ(dir.ReadFile("out"), "ABC");
  EXPECT_EQ(dir.ReadFile("err"), "oops\n");
}

TEST(RunCommandProcessorTest, StartsInTheDirectoryAndRunsNothingWhenItCannotBeEntered) {
  TempDir dir;
  dir.MakeDirectory("bbs");
  ProgramSetup setup;
  setup.directory = dir.Path("bbs");
  RunCommandProcessor("", "pwd > where", setup);
  char real[4096];
  ASSERT_NE(realpath(dir.Path("bbs").c_str(), real), nullptr);
  EXPECT_EQ(dir.ReadFile("bbs/where"), std::string(real) + "\n");

  setup.directory = dir.Path("missing");
  // The path is absolute, so touch would leave its mark whichever directory it ran in.
  const ProgramEnd end = RunCommandProcessor("", "touch " + dir.Path("ran"), setup);
  EXPECT_NE(end.exit_status, 0);
  EXPECT_FALSE(dir.Exists("ran"));
}

TEST(RunCommandProcessorTest, ReportsTheSignalThatEndedTheProgram) {
  TempDir dir;
  const ProgramEnd end = RunCommandProcessor("", "kill -KILL $$", In(dir));
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_FALSE(end.ended_by_door);
}

TEST(RunCommandProcessorTest, StopsTheProgramWhenTheDoorMustEnd) {
  TempDir dir;
  int end_pipe[2];
  ASSERT_EQ(pipe(end_pipe), 0);
  // Nobody reads this byte, so end_fd is readable from the start and stays so.
  ASSERT_EQ(write(end_pipe[1], "x", 1), 1);
  ProgramSetup setup = In(dir);
  setup.end_fd = end_pipe[0];
  // exec puts sleep in the shell's place, so the SIGTERM that stops the program is the signal
  // reported.
  const ProgramEnd end = RunCommandProcessor("", "exec sleep 600", setup);
  close(end_pipe[0]);
  close(end_pipe[1]);
  EXPECT_TRUE(end.ended_by_door);
  EXPECT_EQ(end.signal, SIGTERM);
}

// The number a program wrote into a file of the scratch directory, once it
// is there.
pid_t WaitForPidFile(const TempDir& dir, const char* name) {
  for (int tries = 0; tries < 2000; ++tries) {
    const std::string text = dir.ReadFile(name);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    usleep(10'000);
  }
  return -1;
}

// True once no process of the group is alive (zombies do not count).
bool GroupEnds(pid_t group) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (!process_internal::GroupHasOthers(group, -1)) return true;
    usleep(10'000);
  }
  return false;
}

TEST(RunCommandProcessorTest, NothingItStartedOutlivesADoorKilledWithSigkill) {
  TempDir dir;
  // The command processor's child ignores SIGTERM and SIGHUP; a second one
  // sleeps in the foreground.
  const std::string command =
      "(trap '' TERM HUP; exec sleep 600) & echo $! > background; echo $$ > leader; sleep 600";
  const pid_t door = fork();
  ASSERT_GE(door, 0);
  if (door == 0) {
    RunCommandProcessor("", command, In(dir));
    _exit(0);
  }
  const pid_t leader = WaitForPidFile(dir, "leader");
  const pid_t background = WaitForPidFile(dir, "background");
  ASSERT_GT(leader, 0);
  ASSERT_GT(background, 0);
  kill(door, SIGKILL);
  int status;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  // The leader's number is its group's.
  const bool ended = GroupEnds(leader);
  EXPECT_TRUE(ended);
  if (!ended) kill(-leader, SIGKILL);
}

TEST(RunCommandProcessorTest, WhatTheProgramStartedHasTheGraceTimeForItsCleanUp) {
  TempDir dir;
  dir.WriteFile("marker", "");
  // The leader is a command processor that ends at once on SIGTERM; the
  // script it runs needs a moment for its clean-up. It says when its trap
  // is set on its standard output, which is the door's end descriptor.
  dir.WriteFile("script",
                "trap 'sleep 0.3; rm -f marker; exit 0' TERM\n"
                "printf x\n"
                "while :; do sleep 1; done\n");
  int end_pipe[2];
  ASSERT_EQ(pipe2(end_pipe, O_CLOEXEC), 0);
  ProgramSetup setup = In(dir);
  setup.output_fd = end_pipe[1];
  setup.end_fd = end_pipe[0];
  const ProgramEnd end = RunCommandProcessor("", "sh script; true", setup);
  close(end_pipe[0]);
  close(end_pipe[1]);
  EXPECT_TRUE(end.ended_by_door);
  EXPECT_FALSE(dir.Exists("marker"));
}

TEST(RunCommandProcessorTest, ACtrlCForTheProgramDoesNotEndTheDoor) {
  TempDir dir;
  // The program sends SIGINT to the door (its parent) as a console Ctrl-C
  // reaches the whole foreground group; the door lives on to see the result.
  const ProgramEnd end = RunCommandProcessor("", "kill -INT $PPID; echo done > out", In(dir));
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(dir.ReadFile("out"), "done\n");
  struct sigaction now {};
  // With no new action given, this just reads the present one: the ignoring of SIGINT must have
  // ended with the run.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(AbsoluteHostPathTest, TakesRelativePathsFromTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(AbsoluteHostPath("/srv/bbs/WORK"), "/srv/bbs/WORK");
  EXPECT_EQ(AbsoluteHostPath("./WORK/1"), std::string(cwd) + "/WORK/1");
  EXPECT_EQ(AbsoluteHostPath("WORK"), std::string(cwd) + "/WORK");
}

}  // namespace
}  // namespace zeb::platform
