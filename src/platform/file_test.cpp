#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TempDir;

class FileTest : public ::testing::Test {
 protected:
  File Open(const char* name, OpenMode mode) { return fs_.Open(name, mode); }
  std::string ReadAll(const char* name, OpenMode mode) {
    File file = Open(name, mode);
    // EXPECT, not ASSERT: a fatal assertion returns void and would not compile in a function
    // returning a string.
    EXPECT_TRUE(file);
    std::string all;
    char buffer[1000];
    while (size_t n = file.Read(buffer, sizeof buffer)) all.append(buffer, n);
    return all;
  }

  TempDir dir_;
  // Must stay declared after dir_: members are built in declaration order and this initializer
  // calls dir_.path().
  FileSystem fs_{[](char) { return std::nullopt; }, dir_.path()};
};

TEST_F(FileTest, TextModeWritesCrLfAndReadsItBack) {
  File out = Open("TEXT.TXT", OpenMode::kWriteText);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.Write("one\ntwo\n\nthree"), 14u);
  EXPECT_EQ(out.Write("\n"), 1u);
  out.Close();
  EXPECT_EQ(dir_.ReadFile("TEXT.TXT"), "one\r\ntwo\r\n\r\nthree\r\n");
  EXPECT_EQ(ReadAll("TEXT.TXT", OpenMode::kReadText), "one\ntwo\n\nthree\n");
  EXPECT_EQ(ReadAll("TEXT.TXT", OpenMode::kReadBinary), "one\r\ntwo\r\n\r\nthree\r\n");

  // Only the CR of a CR LF goes; a lone CR, an LF CR pair and a final CR stay.
  dir_.WriteFile("LONE.TXT", "a\rb\r\nc\n\rd\r\r\ne\r");
  EXPECT_EQ(ReadAll("LONE.TXT", OpenMode::kReadText), "a\rb\nc\n\rd\r\ne\r");

  // CR LF pairs across every read-ahead boundary.
  std::string disk;
  std::string text;
  for (int i = 0; i < 30000; ++i) {
    disk += "ab\r\n";
    disk += std::string(i % 7, 'x') + "\r\n";
    text += "ab\n" + std::string(i % 7, 'x') + "\n";
  }
  dir_.WriteFile("BIG.TXT", disk);
  EXPECT_EQ(ReadAll("BIG.TXT", OpenMode::kReadText), text);
  EXPECT_EQ(ReadAll("BIG.TXT", OpenMode::kReadBinary), disk);

  // And written in text mode, in one piece and in pieces that begin and end
  // on either side of line feeds.
  File big = Open("BIGOUT.TXT", OpenMode::kWriteText);
  EXPECT_EQ(big.Write(text), text.size());
  for (size_t at = 0; at < 5000;) {
    const size_t piece = std::min<size_t>(1 + at % 13, 5000 - at);
    EXPECT_EQ(big.Write(std::string_view(text).substr(at, piece)), piece);
    at += piece;
  }
  big.Close();
  std::string start;
  for (const char c : text.substr(0, 5000)) start += c == '\n' ? "\r\n" : std::string(1, c);
  const std::string written = dir_.ReadFile("BIGOUT.TXT");
  // Compared whole: a failure would print no diff of hundreds of kilobytes.
  EXPECT_TRUE(written == disk + start) << written.size() << " bytes written";
}

TEST_F(FileTest, CtrlZEndsTextReadsOnlyInTextMode) {
  dir_.WriteFile("DOS.TXT", "one\r\ntwo\x1A\r\nafter\r\n\x1A");
  EXPECT_EQ(ReadAll("DOS.TXT", OpenMode::kReadText), "one\ntwo");
  EXPECT_EQ(ReadAll("DOS.TXT", OpenMode::kReadBinary), "one\r\ntwo\x1A\r\nafter\r\n\x1A");

  File file = Open("DOS.TXT", OpenMode::kReadText);
  std::string line;
  ASSERT_TRUE(file.ReadLine(line, 80));
  EXPECT_EQ(line, "one\n");
  ASSERT_TRUE(file.ReadLine(line, 80));
  EXPECT_EQ(line, "two");
  // The end stays the end: nothing past the Ctrl-Z ever reads.
  EXPECT_FALSE(file.ReadLine(line, 80));
  EXPECT_FALSE(file.ReadLine(line, 80));
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), 0u);
}

TEST_F(FileTest, ReadRestReadsToTheEndAsReadsDo) {
  // Files around the size of a read's chunk, from the start and after a
  // line, in both modes: everything the reads would give, a Ctrl-Z ending
  // text early.
  for (const size_t size : {0u, 1u, 16383u, 16384u, 16385u, 40000u}) {
    std::string disk;
    for (size_t i = 0; disk.size() < size; ++i) disk += i % 7 == 6 ? "\r\n" : "ab";
    disk.resize(size);
    for (const bool ctrl_z : {false, true}) {
      const std::string bytes = ctrl_z ? disk + "\x1A" + "more" : disk;
      dir_.WriteFile("REST.TXT", bytes);
      for (const OpenMode mode : {OpenMode::kReadText, OpenMode::kReadBinary}) {
        const std::string all = ReadAll("REST.TXT", mode);
        EXPECT_EQ(Open("REST.TXT", mode).ReadRest(), all) << size << " " << IsTextMode(mode);
        File file = Open("REST.TXT", mode);
        std::string line;
        file.ReadLine(line, 100);
        EXPECT_EQ(line + file.ReadRest(), all) << size << " " << IsTextMode(mode);
      }
    }
  }
}

TEST_F(FileTest, ReadLineSplitsLongLinesLikeFgets) {
  dir_.WriteFile("LINES.TXT", "short\r\nthis line is long\r\n1234567\r\nend");
  File file = Open("LINES.TXT", OpenMode::kReadText);
  ASSERT_TRUE(file);
  std::string line;
  // The limit of 8 counts characters after translation, LF included: "1234567" and its LF fit in
  // one piece though they take nine bytes on disk. Pieces of a longer line come back without an LF
  // until its last one, "g\n".
  for (const char* expected : {"short\n", "this lin", "e is lon", "g\n", "1234567\n", "end"}) {
    ASSERT_TRUE(file.ReadLine(line, 8));
    EXPECT_EQ(line, expected);
  }
  // At the end the line must be cleared too, or a caller would see "end" a second time.
  EXPECT_FALSE(file.ReadLine(line, 8));
  EXPECT_EQ(line, "");

  // Binary mode keeps the CR.
  File binary = Open("LINES.TXT", OpenMode::kReadBinary);
  ASSERT_TRUE(binary.ReadLine(line, 80));
  EXPECT_EQ(line, "short\r\n");
}

TEST_F(FileTest, SeekWriteAndTruncateKeepThePositionTheCallerSees) {
  dir_.WriteFile("DATA.BIN", "0123456789");
  File file = Open("DATA.BIN", OpenMode::kUpdateBinary);
  ASSERT_TRUE(file);
  EXPECT_EQ(file.Length(), 10);
  char buffer[4] = {};
  ASSERT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_EQ(file.Tell(), 3);
  // The write lands after what was read, not after what was read ahead.
  EXPECT_EQ(file.Write("ab"), 2u);
  EXPECT_EQ(file.Tell(), 5);
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "56");
  // Read while the file is still open and before any Sync, so the written bytes must not be
  // waiting in a buffer inside File.
  EXPECT_EQ(dir_.ReadFile("DATA.BIN"), "012ab56789");

  ASSERT_TRUE(file.Seek(1));
  EXPECT_EQ(file.Tell(), 1);
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "12");
  ASSERT_TRUE(file.SeekEnd());
  EXPECT_EQ(file.Tell(), 10);
  EXPECT_EQ(file.Read(buffer, 1), 0u);
  EXPECT_EQ(file.Write("Z"), 1u);
  EXPECT_EQ(file.Length(), 11);

  // Truncation drops read-ahead past the new end.
  ASSERT_TRUE(file.Seek(2));
  ASSERT_EQ(file.Read(buffer, 1), 1u);
  ASSERT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.Length(), 4);
  EXPECT_EQ(file.Tell(), 3);
  // Four bytes are asked for, but the file now ends at 4 and the position is 3, so only the "a" at
  // offset 3 may come back. Stale read-ahead would deliver "b56" after it.
  ASSERT_EQ(file.Read(buffer, 4), 1u);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_TRUE(file.Sync());
  EXPECT_FALSE(file.Seek(-1));
  EXPECT_EQ(dir_.ReadFile("DATA.BIN"), "012a");

  // Text mode counts disk bytes.
  dir_.WriteFile("TEXT.TXT", "ab\r\ncd\r\n");
  File text = Open("TEXT.TXT", OpenMode::kUpdateText);
  std::string line;
  ASSERT_TRUE(text.ReadLine(line, 80));
  EXPECT_EQ(text.Tell(), 4);
  // Two characters become the three bytes X CR LF. They overwrite "cd" and its CR at offsets 4 to
  // 6, which leaves the old LF at offset 7 and puts Tell at 7.
  EXPECT_EQ(text.Write("X\n"), 2u);
  EXPECT_EQ(text.Tell(), 7);
  EXPECT_EQ(dir_.ReadFile("TEXT.TXT"), "ab\r\nX\r\n\n");
}

TEST_F(FileTest, ReadAtLeavesThePositionAndTheReadAheadAlone) {
  dir_.WriteFile("RECORDS", "0123456789");
  File file = Open("RECORDS", OpenMode::kReadBinary);
  char buffer[4] = {};
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(file.ReadAt(6, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "678");
  // Only offsets 8 and 9 exist, so the count is cut to 2; a start past the end gives 0.
  EXPECT_EQ(file.ReadAt(8, buffer, 4), 2u);
  EXPECT_EQ(file.ReadAt(20, buffer, 4), 0u);
  EXPECT_EQ(file.Tell(), 2);
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "23");
}

TEST_F(FileTest, WriteAtLeavesThePositionAndUpdatesTheReadAhead) {
  dir_.WriteFile("RECORDS", "0123456789");
  File file = Open("RECORDS", OpenMode::kUpdateBinary);
  char buffer[8] = {};
  ASSERT_EQ(file.Read(buffer, 2), 2u);  // the rest of the file is read ahead now
  EXPECT_EQ(file.WriteAt(6, "ab", 2), 2u);
  EXPECT_EQ(file.WriteAt(0, "Z", 1), 1u);     // before the position
  EXPECT_EQ(file.WriteAt(12, "end", 3), 3u);  // past the end: a hole, as after a seek
  EXPECT_EQ(file.Tell(), 2);
  // Offsets 2 to 7 were read ahead before the patch at 6, so "ab" in place of "67" shows that
  // WriteAt reached the buffered copy as well as the disk.
  ASSERT_EQ(file.Read(buffer, 6), 6u);
  EXPECT_EQ(std::string(buffer, 6), "2345ab");
  // The explicit length 15 is needed because the two zero bytes of the hole would otherwise end
  // the literal early.
  EXPECT_EQ(dir_.ReadFile("RECORDS"), std::string("Z12345ab89\0\0end", 15));
  // A following Write lands at the position the caller sees.
  EXPECT_EQ(file.Write("!"), 1u);
  EXPECT_EQ(dir_.ReadFile("RECORDS"), std::string("Z12345ab!9\0\0end", 15));
  EXPECT_EQ(file.WriteAt(-1, "x", 1), 0u);

  dir_.WriteFile("TEXT.TXT", "abcdefgh");
  File text = Open("TEXT.TXT", OpenMode::kUpdateText);
  // The LF grows to CR LF here too: four disk bytes replace "cdef", while the result counts three
  // characters.
  EXPECT_EQ(text.WriteAt(2, "X\nY", 3), 3u);
  EXPECT_EQ(dir_.ReadFile("TEXT.TXT"), "abX\r\nYgh");

  File reader = Open("RECORDS", OpenMode::kReadBinary);
  EXPECT_EQ(reader.WriteAt(0, "no", 2), 0u);  // not open for writing
}

TEST_F(FileTest, WriteAtFallingShortCountsTheBytesThatLanded) {
  dir_.WriteFile("LIMITED.TXT", "");
  // In a child: a file-size limit makes writes past it fall short.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Writing past the limit raises SIGXFSZ, which by default kills the process. With it ignored,
    // the write fails with an error and WriteAt can return its count.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    File binary = Open("LIMITED.BIN", OpenMode::kCreateUpdateBinary);
    File text = Open("LIMITED.TXT", OpenMode::kUpdateText);
    // Assertion failures in the child would not reach the parent, so each check owns one bit of
    // the exit status; a status of 9, for example, means the first and last checks failed.
    int fault = 0;
    // Offsets 96 to 99 are the last ones under the limit of 100, so four of the eight bytes land,
    // and a write starting at 100 lands none.
    if (binary.WriteAt(96, "12345678", 8) != 4) fault |= 1;
    if (binary.WriteAt(100, "x", 1) != 0) fault |= 2;
    if (binary.WriteAt(0, "ok", 2) != 2) fault |= 4;
    // "a\n" takes three bytes on disk: only "a" and the CR of its LF fit.
    if (text.WriteAt(98, "a\nb", 3) != 1) fault |= 8;
    // Skips destructors and exit handlers, so the child does not tear down the fixture it copied
    // from the parent.
    _exit(fault);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir_.ReadFile("LIMITED.BIN").substr(96), "1234");
  EXPECT_EQ(dir_.ReadFile("LIMITED.TXT").substr(98), "a\r");
}

TEST_F(FileTest, ModesAndOwnership) {
  dir_.WriteFile("OLD.BIN", "old contents");
  File created = Open("OLD.BIN", OpenMode::kCreateUpdateBinary);
  ASSERT_TRUE(created);
  EXPECT_EQ(created.Length(), 0);
  EXPECT_EQ(created.Write("xyz"), 3u);
  ASSERT_TRUE(created.Seek(0));
  char buffer[8];
  EXPECT_EQ(created.Read(buffer, sizeof buffer), 3u);

  File append = Open("OLD.BIN", OpenMode::kAppendBinary);
  // The seek succeeds but does not decide where the write goes: append mode still puts it after
  // "xyz".
  ASSERT_TRUE(append.Seek(0));
  EXPECT_EQ(append.Write("\n!"), 2u);     // at the end, byte for byte
  EXPECT_EQ(append.Read(buffer, 1), 0u);  // not open for reading
  EXPECT_EQ(dir_.ReadFile("OLD.BIN"), "xyz\n!");

  File reader = Open("OLD.BIN", OpenMode::kReadBinary);
  EXPECT_EQ(reader.Write("no"), 0u);  // not open for writing

  // Move-only ownership: the moved-to file works, the moved-from one is empty,
  // and the descriptor is closed exactly once.
  File moved = std::move(append);
  EXPECT_FALSE(append);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved.Write("?"), 1u);
  // Kept in a variable because the check after Close needs the number when target no longer holds
  // the file.
  const int fd = moved.descriptor();
  File target;
  target = std::move(moved);
  EXPECT_EQ(target.descriptor(), fd);
  target.Close();
  EXPECT_FALSE(target);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(dir_.ReadFile("OLD.BIN"), "xyz\n!?");
}

TEST_F(FileTest, AppendedLinesStayWholeAcrossProcesses) {
  constexpr int kChildren = 6;
  constexpr int kLines = 200;
  // Lines longer than any write buffer a faulty writer might split them at.
  const std::string filler(5000, '.');
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A read from the pipe reports the end only when every copy of the write end is closed. A
      // child that kept its own would wait for ever.
      close(start[1]);
      char go;
      // All children start together, once the parent closes the pipe.
      while (read(start[0], &go, 1) > 0) {
      }
      FileSystem fs([](char) { return std::nullopt; }, dir_.path());
      // Opened after the fork, so each child has its own file offset; only append mode keeps the
      // children from overwriting one another.
      File log = fs.Open("SHARED.LOG", OpenMode::kAppendText);
      bool ok = static_cast<bool>(log);
      for (int i = 0; ok && i < kLines; ++i) {
        char head[40];
        snprintf(head, sizeof head, "child %d line %03d ", child, i);
        const std::string line = head + filler + "\n";
        ok = log.Write(line) == line.size();
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string log = dir_.ReadFile("SHARED.LOG");
  std::map<std::pair<int, int>, int> seen;
  size_t pos = 0;
  int lines = 0;
  while (pos < log.size()) {
    const size_t end = log.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(pos, end - pos);
    int child = -1;
    int number = -1;
    int consumed = 0;
    ASSERT_EQ(sscanf(line.c_str(), "child %d line %d %n", &child, &number, &consumed), 2) << line;
    ASSERT_EQ(line.substr(static_cast<size_t>(consumed)), filler) << "torn line " << lines;
    ++seen[{child, number}];
    ++lines;
    pos = end + 2;
  }
  EXPECT_EQ(lines, kChildren * kLines);
  // The total alone would miss a lost line made up for by a duplicate; 1200 distinct pairs among
  // 1200 lines rule out both.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kChildren * kLines));
}

}  // namespace
}  // namespace zeb::platform
