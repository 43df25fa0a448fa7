/*
 * Checks how DOS-style names are matched to files on a case-sensitive host, and the file
 * operations built on that matching, against real trees in temporary directories. Many tests
 * change the disk directly, through TempDir or system calls, and then ask a FileSystem what it
 * sees, so a cached directory listing shows up as an answer that lags behind the disk. Directory
 * modification times are set by hand for this: an hour back makes a listing settled, the present
 * makes it young and open to another read. One fixture holds names that differ only in case, the
 * other holds links, a FIFO and files outside the working directory that must survive.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/temp_dir.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TempDir;

// Drive C maps to the temporary directory, which is also the base directory.
FileSystem MakeFileSystem(const TempDir& dir) {
  std::string root = dir.path();
  // The resolver keeps its own copy of root, because it is called during later lookups, when this
  // function's local string is gone.
  return FileSystem(
      [root](char drive) -> std::optional<std::string> {
        // Only the capital letter is compared, yet tests also pass names such as "c:\msgs", so the
        // drive letter has to reach the resolver in upper case.
        if (drive == 'C') return root;
        return std::nullopt;
      },
      root);
}

// Returns the full timespec, nanoseconds included, so that a test can put back exactly the time a
// listing was read under. EXPECT is used because the ASSERT macros return without a value, which a
// non-void function does not allow.
struct timespec DirectoryMtime(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

// Sets access and modification time alike. Creating, removing or renaming an entry moves a
// directory's modification time, so this has to come after such changes. A failed ASSERT here
// leaves only this helper, not the calling test.
void SetDirectoryMtime(const std::string& path, struct timespec mtime) {
  const struct timespec times[2] = {mtime, mtime};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each test gets a new tree. The three spellings of USERS can exist side by side only on a
// case-sensitive host file system, which these tests therefore need.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("Msgs/USERS", "");
    dir_.WriteFile("Msgs/Users", "");
    dir_.WriteFile("Msgs/users", "");
    // Created before Main.Def although it sorts after it ('M' is 0x4D, 'm' is 0x6D), so picking by
    // creation order would give a different answer from picking by byte order.
    dir_.WriteFile("Msgs/main.def", "");
    dir_.WriteFile("Msgs/Main.Def", "");
    dir_.WriteFile("Msgs/Sub/File.txt", "x");
  }

  // Must stay declared before fs_, whose initializer reads the directory's path. Both exist before
  // SetUp writes the tree, so fs_ starts out with nothing below its root.
  TempDir dir_;
  FileSystem fs_ = MakeFileSystem(dir_);
};

// An exact spelling wins; otherwise the first candidate in byte order does. For uSeRs the
// candidates are USERS, Users and users, and USERS is first because 'S' (0x53) sorts before 's'
// (0x73). Dot components are passed on rather than folded away, and from the first missing
// component on the rest keeps its written case.
TEST_F(FileSystemTest, ResolvesEachComponentWithoutRegardToCase) {
  const std::string root = dir_.path();
  const struct {
    const char* dos_name;
    std::string host_path;
  } cases[] = {
      {"MSGS\\USERS", root + "/Msgs/USERS"},        // exact match
      {"msgs\\Users", root + "/Msgs/Users"},        // exact match over earlier ones
      {"MSGS\\uSeRs", root + "/Msgs/USERS"},        // first in byte order
      {"MSGS\\MAIN.DEF", root + "/Msgs/Main.Def"},  // first in byte order, not lower
      {"msgs/sub/FILE.TXT", root + "/Msgs/Sub/File.txt"},
      {"MSGS\\\\SUB\\", root + "/Msgs/Sub"},           // empty components dropped
      {"MSGS\\NEW\\X.TXT", root + "/Msgs/NEW/X.TXT"},  // missing kept as written
      {"MSGS\\SUB\\NEW.TXT", root + "/Msgs/Sub/NEW.TXT"},
      {"MSGS\\..\\MSGS\\.\\SUB", root + "/Msgs/../Msgs/./Sub"},
      {"C:", root},
      {"C:\\", root},
      {"c:\\msgs\\sub\\file.txt", root + "/Msgs/Sub/File.txt"},
      {"C:MSGS", root + "/Msgs"},
      {"", root},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs_.HostPath(c.dos_name), c.host_path) << c.dos_name;
  }
  // An absolute name is matched too, below the root.
  EXPECT_EQ(fs_.HostPath(root + "/MSGS/SUB"), root + "/Msgs/Sub");
}

TEST_F(FileSystemTest, UnmappedDriveNamesNothing) {
  EXPECT_EQ(fs_.HostPath("D:\\MSGS"), std::nullopt);
  // A digit before the colon is still read as a drive, not as part of a file name, so the name
  // fails instead of falling back to the base directory.
  EXPECT_EQ(fs_.HostPath("1:\\MSGS"), std::nullopt);
  EXPECT_FALSE(fs_.IsDirectory("D:\\"));
  EXPECT_FALSE(fs_.IsOrdinaryFile("D:\\MSGS\\USERS"));
  EXPECT_FALSE(fs_.HasAnyEntry("D:"));
  EXPECT_TRUE(fs_.FindFiles("D:\\MSGS\\*.*").empty());
  EXPECT_EQ(fs_.FileLength("D:\\MSGS\\USERS"), std::nullopt);
  EXPECT_EQ(fs_.ModificationTime("D:\\MSGS\\USERS"), std::nullopt);
  EXPECT_FALSE(fs_.Open("D:\\NEW.TXT", OpenMode::kWriteBinary));
  EXPECT_FALSE(fs_.MakeDirectory("D:\\NEWDIR"));
  // The source exists and only the target drive is unmapped. The rename has to fail without
  // touching the source, which the Exists check below confirms together with the failed Delete.
  EXPECT_FALSE(fs_.Rename("MSGS\\USERS", "D:\\USERS"));
  EXPECT_FALSE(fs_.Delete("D:\\MSGS\\USERS"));
  EXPECT_TRUE(dir_.Exists("Msgs/USERS"));
  // A NUL in a name would name another file on the host.
  EXPECT_EQ(fs_.HostPath(std::string_view("MSGS\\USERS\0X", 12)), std::nullopt);
}

TEST(FileSystemEnvironmentTest, DefaultDrivesComeFromTheEnvironment) {
  TempDir dir;
  dir.MakeDirectory("Work");
  ASSERT_EQ(setenv("ZEB_DRIVE_Q", dir.path().c_str(), 1), 0);
  FileSystem fs;
  EXPECT_EQ(fs.HostPath("q:\\WORK"), dir.path() + "/Work");
  // The same object must now find the drive unmapped, so the variable is consulted at lookup and
  // not just at construction. Unsetting it also keeps the mapping from reaching other tests in
  // this process.
  ASSERT_EQ(unsetenv("ZEB_DRIVE_Q"), 0);
  EXPECT_EQ(fs.HostPath("Q:\\WORK"), std::nullopt);
}

TEST_F(FileSystemTest, SeesChangesMadeByOthers) {
  const std::string sub = dir_.Path("Msgs/Sub");
  // Looks the name up while it is missing, so that a listing without new.txt has been read before
  // the file appears.
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\NEW.TXT"), sub + "/NEW.TXT");
  dir_.WriteFile("Msgs/Sub/new.txt", "abc");
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\NEW.TXT"), sub + "/new.txt");
  EXPECT_TRUE(fs_.IsOrdinaryFile("MSGS\\SUB\\NEW.TXT"));
  EXPECT_EQ(fs_.FindFiles("MSGS\\SUB\\*.TXT"), (std::vector<std::string>{"File.txt", "new.txt"}));
  // Removed behind the back of fs_, which gets no notice as it would from its own Delete and has
  // to find out from the directory.
  ASSERT_EQ(unlink((sub + "/new.txt").c_str()), 0);
  EXPECT_FALSE(fs_.IsOrdinaryFile("MSGS\\SUB\\NEW.TXT"));
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\NEW.TXT"), sub + "/NEW.TXT");
  EXPECT_EQ(fs_.FindFiles("MSGS\\SUB\\*.TXT"), std::vector<std::string>{"File.txt"});
  // The directory removed and made anew at once: the new one is read.
  ASSERT_EQ(unlink((sub + "/File.txt").c_str()), 0);
  // rmdir needs an empty directory, hence the unlink before it. The directory WriteFile then
  // creates can get the same inode number as the old one, so the number alone would not tell the
  // two apart.
  ASSERT_EQ(rmdir(sub.c_str()), 0);
  dir_.WriteFile("Msgs/Sub/file.TXT", "");
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\FILE.TXT"), sub + "/file.TXT");
  EXPECT_TRUE(fs_.IsOrdinaryFile("MSGS\\SUB\\FILE.TXT"));
}

TEST_F(FileSystemTest, AStepSeesDirectoriesAsTheyWereWhenItBegan) {
  // In a step, settled or young, every name resolves as it does outside one;
  // a change another process makes during the step is seen once it ends;
  // the step's own changes are seen at once.
  const std::vector<std::string> names = {"MSGS\\USERS",
                                          "msgs\\users",
                                          "MSGS\\MAIN.DEF",
                                          "MSGS\\SUB\\FILE.TXT",
                                          "MSGS\\SUB\\NEW.TXT",
                                          "MSGS\\SUB\\..",
                                          "MSGS\\SUB\\\\FILE.TXT",
                                          "MSGS\\NONE\\X.TXT",
                                          "MSGS\\NONE\\Y.TXT",
                                          "MSGS\\SUB",
                                          "C:\\MSGS\\SUB\\FILE.TXT",
                                          "C:\\MSGS\\SUB\\file.txt",
                                          "C:\\MSGS\\SUB\\SUB\\X",
                                          "OTHER\\USERS",
                                          "\\NONE\\USERS"};
  const std::string sub = dir_.Path("Msgs/Sub");
  // Each pass must leave the tree as it found it, with File.txt in a directory spelled Sub and
  // neither new.txt nor OWN.TXT, because the second pass expects the same answers.
  for (const bool settled : {true, false}) {
    const time_t now = time(nullptr);
    for (const char* d : {"Msgs", "Msgs/Sub"}) {
      SetDirectoryMtime(dir_.Path(d), {now - (settled ? 3600 : 0), 0});
    }
    // Two file systems over one tree: the one without a step gives the reference answers, the
    // other is compared with it. Both are made anew in each pass, so no listing is carried over
    // from the pass before.
    FileSystem outside = MakeFileSystem(dir_);
    FileSystem inside = MakeFileSystem(dir_);
    {
      FileSystem::Step step(inside);
      // The second round asks for names the step has already looked up, so answers kept from the
      // first round are compared as well.
      for (int round = 0; round < 2; ++round) {
        for (const std::string& name : names) {
          EXPECT_EQ(inside.HostPath(name), outside.HostPath(name)) << name;
          EXPECT_EQ(inside.IsOrdinaryFile(name), outside.IsOrdinaryFile(name)) << name;
          EXPECT_EQ(static_cast<bool>(inside.Open(name, OpenMode::kReadBinary)),
                    static_cast<bool>(outside.Open(name, OpenMode::kReadBinary)))
              << name;
        }
      }
      // Written directly to the host. The step has already looked up NEW.TXT as missing and must
      // go on saying so, while the other file system sees the file at once.
      dir_.WriteFile("Msgs/Sub/new.txt", "");
      EXPECT_EQ(outside.HostPath("MSGS\\SUB\\NEW.TXT"), sub + "/new.txt");
      EXPECT_EQ(inside.HostPath("MSGS\\SUB\\NEW.TXT"), sub + "/NEW.TXT");
      EXPECT_FALSE(inside.IsOrdinaryFile("MSGS\\SUB\\NEW.TXT"));
    }
    // The step ended with the scope above, so the same object now has to notice the file.
    EXPECT_EQ(inside.HostPath("MSGS\\SUB\\NEW.TXT"), sub + "/new.txt");
    {
      // A new step starts from the directory as it is now, with new.txt in it, and not from what
      // the previous step knew.
      FileSystem::Step step(inside);
      EXPECT_TRUE(inside.IsOrdinaryFile("MSGS\\SUB\\NEW.TXT"));
      ASSERT_TRUE(inside.Delete("MSGS\\SUB\\NEW.TXT"));
      EXPECT_FALSE(inside.IsOrdinaryFile("MSGS\\SUB\\NEW.TXT"));
      ASSERT_TRUE(inside.Open("MSGS\\SUB\\OWN.TXT", OpenMode::kWriteBinary));
      EXPECT_TRUE(inside.IsOrdinaryFile("MSGS\\SUB\\OWN.TXT"));
      EXPECT_EQ(inside.HostPath("MSGS\\SUB\\OWN.TXT"), sub + "/OWN.TXT");
      // Directories renamed here are looked up anew.
      ASSERT_TRUE(inside.Rename("MSGS\\SUB", "MSGS\\MOVED"));
      // MSGS\SUB no longer exists. An answer drawn from what the step knew about the old path
      // would still find FILE.TXT here.
      EXPECT_FALSE(inside.IsOrdinaryFile("MSGS\\SUB\\FILE.TXT"));
      ASSERT_TRUE(inside.Rename("MSGS\\MOVED", "MSGS\\SUB"));
      // No entry matched SUB at the time of the rename, so the directory took the spelling as
      // written and the host path now shows SUB instead of Sub.
      EXPECT_EQ(inside.HostPath("MSGS\\SUB\\FILE.TXT"), dir_.Path("Msgs/SUB/File.txt"));
      // Changes only the case. The new name must be taken as written even though the existing SUB
      // matches it, since the unlink below and the next pass both go through Msgs/Sub.
      ASSERT_TRUE(inside.Rename("MSGS\\SUB", "MSGS\\Sub"));
      EXPECT_TRUE(inside.IsOrdinaryFile("MSGS\\SUB\\FILE.TXT"));
    }
    ASSERT_EQ(unlink((sub + "/OWN.TXT").c_str()), 0);
  }
  // A drive leads where the step first found it leading, and after the step
  // where it leads now.
  std::string drive_root = dir_.Path("Msgs");
  // The string is captured by reference, unlike in MakeFileSystem, so that assigning to drive_root
  // moves the drive while the object is in use. It is declared before mapped and so outlives it.
  FileSystem mapped(
      [&drive_root](char drive) -> std::optional<std::string> {
        if (drive == 'D') return drive_root;
        return std::nullopt;
      },
      dir_.path());
  {
    FileSystem::Step step(mapped);
    EXPECT_EQ(mapped.HostPath("D:\\SUB"), sub);
    drive_root = sub;
    // Were the resolver asked again, D: would lead to Msgs/Sub, where SUB is missing, and the
    // result would be Msgs/Sub/SUB.
    EXPECT_EQ(mapped.HostPath("D:\\SUB"), sub);
    EXPECT_FALSE(mapped.HostPath("E:\\SUB"));
  }
  EXPECT_EQ(mapped.HostPath("D:\\FILE.TXT"), sub + "/File.txt");
}

TEST_F(FileSystemTest, YoungListingIsReadAgainOnAMiss) {
  // A change within the same timestamp tick leaves the modification time as
  // it was; the listing was read moments after the last change, so a miss
  // must look again.
  const std::string sub = dir_.Path("Msgs/Sub");
  // The miss makes fs_ read the listing now, just after SetUp wrote the directory, which is what
  // makes it young.
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\LATE.TXT"), sub + "/LATE.TXT");
  const struct timespec mtime = DirectoryMtime(sub);
  dir_.WriteFile("Msgs/Sub/late.txt", "");
  // Undoes the time change caused by creating late.txt. Comparing modification times alone would
  // now report the directory as unchanged.
  SetDirectoryMtime(sub, mtime);
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\LATE.TXT"), sub + "/late.txt");
}

TEST_F(FileSystemTest, SettledListingIsNotReadAgain) {
  // A directory of many files, last changed an hour ago: lookups use the
  // cached listing. A change that (artificially) keeps the modification time
  // stays unseen, which shows the directory was not read again.
  dir_.MakeDirectory("Big");
  const std::string big = dir_.Path("Big");
  for (int i = 0; i < 1200; ++i) dir_.WriteFile("Big/conf" + std::to_string(i) + ".msg", "");
  const struct timespec old_mtime = {time(nullptr) - 3600, 0};
  // Has to follow the loop, because each file created moves the directory's time back to the
  // present.
  SetDirectoryMtime(big, old_mtime);
  for (int i = 0; i < 1200; ++i) {
    const std::string name = "CONF" + std::to_string(i) + ".MSG";
    // CONF7.MSG, for example, must give conf7.msg: no name matches exactly, so each lookup needs
    // the match without regard to case. ASSERT stops at the first failure instead of reporting up
    // to 1200.
    ASSERT_EQ(fs_.HostPath("BIG\\" + name), big + "/conf" + std::to_string(i) + ".msg");
  }
  EXPECT_EQ(fs_.HostPath("BIG\\LATE.TXT"), big + "/LATE.TXT");
  dir_.WriteFile("Big/late.txt", "");
  SetDirectoryMtime(big, old_mtime);
  // The same steps as with a young listing, but the opposite result: a miss in a settled listing
  // does not cause another read while the time stays equal.
  EXPECT_EQ(fs_.HostPath("BIG\\LATE.TXT"), big + "/LATE.TXT");
  // A real change of the modification time is seen.
  dir_.WriteFile("Big/later.txt", "");
  // Creating later.txt moved the time away from old_mtime. The listing is read again as a whole,
  // so late.txt, hidden until now, turns up too.
  EXPECT_EQ(fs_.HostPath("BIG\\LATE.TXT"), big + "/late.txt");
}

TEST_F(FileSystemTest, OwnChangesUpdateTheCache) {
  const std::string msgs = dir_.Path("Msgs");
  // Starts from a settled listing, the kind that is otherwise kept without another read.
  SetDirectoryMtime(msgs, {time(nullptr) - 3600, 0});
  EXPECT_TRUE(fs_.IsDirectory("MSGS"));

  File file = fs_.Open("MSGS\\New.Dat", OpenMode::kWriteBinary);
  ASSERT_TRUE(file);
  EXPECT_EQ(fs_.HostPath("MSGS\\NEW.DAT"), msgs + "/New.Dat");
  // The source is found as New.Dat. In the target the directory is matched to Sub while the last
  // component keeps its written case. Two directories change, and the lookups below check both.
  // The file is still open, which a POSIX rename allows.
  EXPECT_TRUE(fs_.Rename("MSGS\\NEW.DAT", "msgs\\SUB\\Moved.DAT"));
  EXPECT_FALSE(dir_.Exists("Msgs/New.Dat"));
  EXPECT_TRUE(dir_.Exists("Msgs/Sub/Moved.DAT"));
  EXPECT_EQ(fs_.HostPath("MSGS\\NEW.DAT"), msgs + "/NEW.DAT");
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\MOVED.DAT"), msgs + "/Sub/Moved.DAT");

  EXPECT_TRUE(fs_.MakeDirectory("MSGS\\NEWDIR"));
  // The host itself would accept newdir beside NEWDIR, so the refusal has to come from matching
  // the name first.
  EXPECT_FALSE(fs_.MakeDirectory("MSGS\\newdir"));  // exists, in another case
  EXPECT_TRUE(fs_.IsDirectory("msgs\\newdir"));
  EXPECT_EQ(fs_.HostPath("MSGS\\newdir\\X"), msgs + "/NEWDIR/X");

  EXPECT_TRUE(fs_.Delete("msgs\\sub\\moved.dat"));
  EXPECT_FALSE(dir_.Exists("Msgs/Sub/Moved.DAT"));
  EXPECT_FALSE(fs_.IsOrdinaryFile("MSGS\\SUB\\MOVED.DAT"));
  EXPECT_FALSE(fs_.Delete("MSGS\\SUB\\MOVED.DAT"));
  EXPECT_FALSE(fs_.Delete("MSGS\\SUB"));  // directories are not deleted
  EXPECT_TRUE(fs_.IsDirectory("MSGS\\SUB"));
}

TEST(FileSystemFindTest, FindsOrdinaryFilesMatchingAPattern) {
  TempDir dir;
  for (const char* name : {"b.txt", "A.TXT", "c.dat", "noext", ".hidden.txt", "ab.txt"}) {
    dir.WriteFile(std::string("Work/") + name, "");
  }
  dir.MakeDirectory("Work/dir.txt");
  dir.MakeDirectory("Work/Empty");
  // Links are listed, dangling ones too (a clean-up must see them), but not
  // one to a directory.
  ASSERT_EQ(symlink("/nonexistent", dir.Path("Work/dangling.txt").c_str()), 0);
  // A relative link target counts from the directory holding the link, so this leads to
  // Work/Empty.
  ASSERT_EQ(symlink("Empty", dir.Path("Work/todir.txt").c_str()), 0);
  FileSystem fs = MakeFileSystem(dir);
  using Names = std::vector<std::string>;
  // Left out are .hidden.txt, the directories dir.txt and Empty, and todir.txt, which leads to a
  // directory. Vectors compare position by position, so the order of the results is checked too.
  const Names all = {"A.TXT", "ab.txt", "b.txt", "c.dat", "dangling.txt", "noext"};
  // The pattern *.* also takes noext, which has no dot. A question mark stands for exactly one
  // character, so ?.TXT finds A.TXT and b.txt but not ab.txt. A path ending in a backslash has an
  // empty pattern and finds nothing.
  const struct {
    const char* pattern;
    Names found;
  } cases[] = {
      {"C:\\WORK\\*.*", all},
      {"C:\\WORK\\*", all},
      {"work/*.TXT", {"A.TXT", "ab.txt", "b.txt", "dangling.txt"}},
      {"WORK\\?.TXT", {"A.TXT", "b.txt"}},
      {"WORK\\A*", {"A.TXT", "ab.txt"}},
      {"WORK\\NOEXT.*", {"noext"}},
      {"WORK\\C.DAT", {"c.dat"}},
      {"WORK\\DIR.TXT", {}},
      {"WORK\\*.NDX", {}},
      {"WORK\\", {}},
      {"MISSING\\*.*", {}},
      {"WORK\\EMPTY\\*.*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fs.FindFiles(c.pattern), c.found) << c.pattern;

  // A host name holding a backslash would read as a path when named again
  // (X\..\..\USERS from an archive): it is never listed.
  dir.MakeDirectory("Work/X");
  // To the host this is one file in Work whose name contains backslashes. Read as a DOS path it
  // would go into X, back out, and name c.dat.
  dir.WriteFile("Work/X\\..\\c.dat", "");
  EXPECT_EQ(fs.FindFiles("C:\\WORK\\*.*"), all);

  EXPECT_TRUE(fs.HasAnyEntry("WORK"));
  EXPECT_FALSE(fs.HasAnyEntry("WORK\\EMPTY"));
  dir.WriteFile("Work/Empty/.dot", "");
  // The two queries differ on purpose: a dot file makes a directory non-empty, yet FindFiles does
  // not list it. The host's own "." and ".." entries do not count, as the check on the empty
  // directory showed.
  EXPECT_TRUE(fs.HasAnyEntry("WORK\\EMPTY"));
  EXPECT_TRUE(fs.FindFiles("WORK\\EMPTY\\*.*").empty());
  EXPECT_FALSE(fs.HasAnyEntry("WORK\\NOEXT"));

  EXPECT_TRUE(fs.IsOrdinaryFile("WORK\\NOEXT"));
  EXPECT_FALSE(fs.IsOrdinaryFile("WORK\\.HIDDEN.TXT"));
  EXPECT_FALSE(fs.IsOrdinaryFile("WORK\\DIR.TXT"));
  // FindFiles lists this link, but following it reaches no file, so it is not an ordinary one.
  EXPECT_FALSE(fs.IsOrdinaryFile("WORK\\DANGLING.TXT"));
  EXPECT_FALSE(fs.IsDirectory("WORK\\NOEXT"));
}

// A directory with one entry of every kind, and targets outside it that a
// link could lead to.
class FileSystemLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("Outside/target", "keep");
    dir_.MakeDirectory("Outside/Dir");
    dir_.WriteFile("Outside/Dir/inner", "keep");
    dir_.WriteFile("Work/PLAIN.DAT", "x");
    dir_.WriteFile("Work/.hidden", "x");
    dir_.WriteFile("Work/X\\..\\USERS", "x");
    dir_.WriteFile("Work/Sub/file", "x");
    dir_.WriteFile("Work/.unpack.1/MYBBS.MSG", "x");
    Link("../Outside/target", "Work/TOFILE.DAT");
    Link("../Outside/Dir", "Work/TODIR");
    // The target does not exist. A write that followed this link would create it, which
    // ExpectOutsideUntouched looks for.
    Link(dir_.Path("Outside/planted"), "Work/001.NDX");
    Link("../Outside/Dir", "Work/.unpack.1/LINK");
    // Opening a FIFO for reading blocks until a writer appears, so code that opened entries to
    // learn their kind would hang here.
    ASSERT_EQ(mkfifo(dir_.Path("Work/FIFO").c_str(), 0600), 0);
  }

  // The target is stored as given; a relative one counts from the link's own directory. symlink
  // fails if the name is taken, so an old link has to be removed first.
  void Link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(symlink(target.c_str(), dir_.Path(relative).c_str()), 0) << relative;
  }

  // Uses lstat to look at the entry itself, so a dangling link counts as present and a link's
  // removal can be told from its target's.
  bool Present(const std::string& relative) {
    struct stat st;
    return lstat(dir_.Path(relative).c_str(), &st) == 0;
  }

  // Covers the ways a followed link would do harm: a target overwritten or deleted, a directory
  // entered and emptied, or a missing target created.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(dir_.ReadFile("Outside/target"), "keep");
    EXPECT_EQ(dir_.ReadFile("Outside/Dir/inner"), "keep");
    EXPECT_FALSE(Present("Outside/planted"));
  }

  TempDir dir_;
  FileSystem fs_ = MakeFileSystem(dir_);
};

TEST_F(FileSystemLinkTest, OrdinaryFilesOfASettledListing) {
  // Settled, the directory's listing says which entries are regular files;
  // links and every other kind must still be asked what they are, and a file
  // removed by another process is seen gone.
  SetDirectoryMtime(dir_.Path("Work"), {time(nullptr) - 3600, 0});
  ASSERT_TRUE(fs_.IsDirectory("WORK"));
  const struct {
    const char* name;
    bool ordinary;
  } cases[] = {
      {"WORK\\plain.dat", true}, {"WORK\\TOFILE.DAT", true}, {"WORK\\TODIR", false},
      {"WORK\\001.NDX", false},  {"WORK\\FIFO", false},      {"WORK\\SUB", false},
      {"WORK\\.HIDDEN", false},  {"WORK\\MISSING", false},
  };
  // The second round repeats the questions after the first has been answered, so remembered
  // answers are checked too.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) EXPECT_EQ(fs_.IsOrdinaryFile(c.name), c.ordinary) << c.name;
  }
  ASSERT_EQ(unlink(dir_.Path("Work/PLAIN.DAT").c_str()), 0);
  EXPECT_FALSE(fs_.IsOrdinaryFile("WORK\\PLAIN.DAT"));
}

TEST_F(FileSystemLinkTest, OpensFilesButNeverADirectory) {
  // A settled listing tells regular files; a young one does not: either way
  // files and links to files open, for reading and for update, and a
  // directory or a link to one never does, nor a file another process has
  // just replaced with a directory.
  const struct {
    const char* name;
    bool opens;
  } cases[] = {
      {"WORK\\PLAIN.DAT", true}, {"WORK\\TOFILE.DAT", true}, {"WORK\\TODIR", false},
      {"WORK\\SUB", false},      {"WORK\\.UNPACK.1", false},
  };
  for (const bool settled : {true, false}) {
    SetDirectoryMtime(dir_.Path("Work"), {time(nullptr) - (settled ? 3600 : 0), 0});
    // A new object, so the listing is first read under the modification time just set.
    FileSystem fs = MakeFileSystem(dir_);
    // None of these modes creates a file. On Linux a plain read-only open of a directory succeeds,
    // so for reading the refusal needs a check of its own.
    for (const OpenMode mode :
         {OpenMode::kReadBinary, OpenMode::kReadText, OpenMode::kUpdateBinary}) {
      for (const auto& c : cases) {
        EXPECT_EQ(static_cast<bool>(fs.Open(c.name, mode)), c.opens)
            << c.name << " mode " << static_cast<int>(mode) << (settled ? " settled" : " young");
      }
    }
    // Starts at -1, so the 1 below can only have been stored by Open.
    int64_t length = -1;
    EXPECT_TRUE(fs.Open("WORK\\PLAIN.DAT", OpenMode::kReadBinary, &length));
    EXPECT_EQ(length, 1);
    ASSERT_EQ(unlink(dir_.Path("Work/PLAIN.DAT").c_str()), 0);
    // The name now belongs to a directory, while the listing used for the earlier opens had it as
    // a regular file.
    ASSERT_EQ(mkdir(dir_.Path("Work/PLAIN.DAT").c_str(), 0700), 0);
    EXPECT_FALSE(fs.Open("WORK\\PLAIN.DAT", OpenMode::kReadBinary));
    ASSERT_EQ(rmdir(dir_.Path("Work/PLAIN.DAT").c_str()), 0);
    dir_.WriteFile("Work/PLAIN.DAT", "x");
  }
  ExpectOutsideUntouched();
}

TEST_F(FileSystemLinkTest, RemovesFilesAndLinksByTheirHostNamesWithoutFollowing) {
  ASSERT_TRUE(fs_.RemoveEntries("WORK", FileSystem::Removal::kFiles));
  // The name with backslashes is one that FindFiles never returns, so removal cannot be built on
  // that list. Taken as a DOS path it would point at Work/USERS instead. TODIR goes as a link, and
  // the directory behind it stays.
  for (const char* gone : {"Work/PLAIN.DAT", "Work/X\\..\\USERS", "Work/TOFILE.DAT", "Work/TODIR",
                           "Work/001.NDX", "Work/FIFO"}) {
    EXPECT_FALSE(Present(gone)) << gone;
  }
  // Removing files leaves names beginning with a dot and real subdirectories alone, along with
  // what they hold.
  for (const char* kept : {"Work/.hidden", "Work/Sub/file", "Work/.unpack.1/MYBBS.MSG"}) {
    EXPECT_TRUE(Present(kept)) << kept;
  }
  ExpectOutsideUntouched();
  EXPECT_TRUE(fs_.FindFiles("WORK\\*.*").empty());
}

TEST_F(FileSystemLinkTest, RemovesEverythingWhenAskedWithoutLeavingTheDirectory) {
  // The three are PLAIN.DAT, TOFILE.DAT and the dangling 001.NDX. The FIFO, the directories, the
  // link to a directory, the dot names and the name with backslashes are not listed.
  ASSERT_EQ(fs_.FindFiles("WORK\\*.*").size(), 3u);  // cached before the removal
  // TODIR has to be unlinked, not entered, or Outside/Dir/inner would be lost. Sub and .unpack.1
  // are real directories and go with their contents.
  ASSERT_TRUE(fs_.RemoveEntries("WORK", FileSystem::Removal::kEverything));
  EXPECT_FALSE(fs_.HasAnyEntry("WORK"));
  EXPECT_TRUE(fs_.IsDirectory("WORK"));
  EXPECT_TRUE(fs_.FindFiles("WORK\\*.*").empty());
  EXPECT_FALSE(fs_.IsOrdinaryFile("WORK\\PLAIN.DAT"));
  ExpectOutsideUntouched();
  // A missing directory is reported as a failure, not as one that is already empty.
  EXPECT_FALSE(fs_.RemoveEntries("MISSING", FileSystem::Removal::kEverything));
}

TEST_F(FileSystemLinkTest, WritesInALinkFreeDirectoryNeverFollowALink) {
  fs_.RefuseLinksIn("WORK");
  for (const OpenMode mode :
       {OpenMode::kWriteText, OpenMode::kWriteBinary, OpenMode::kAppendText,
        OpenMode::kAppendBinary, OpenMode::kCreateUpdateBinary, OpenMode::kUpdateOrCreateBinary}) {
    // The results are ignored: the first pass removes the links from SetUp, while in later passes
    // the Delete below has already cleared both names.
    unlink(dir_.Path("Work/001.NDX").c_str());
    unlink(dir_.Path("Work/TOFILE.DAT").c_str());
    Link(dir_.Path("Outside/planted"), "Work/001.NDX");
    Link("../Outside/target", "Work/TOFILE.DAT");
    for (const char* name : {"WORK\\001.NDX", "WORK\\TOFILE.DAT"}) {
      File file = fs_.Open(name, mode);
      ASSERT_TRUE(file) << name << " mode " << static_cast<int>(mode);
      EXPECT_EQ(file.Write("new"), 3u);
      file.Close();
      // Three bytes show that a new file took the link's place, even when appending: following
      // TOFILE.DAT would have added to "keep" and given 7.
      EXPECT_EQ(fs_.FileLength(name), 3) << name;
      EXPECT_TRUE(fs_.Delete(name));
    }
    ExpectOutsideUntouched();
  }
  Link("../Outside/target", "Work/TOFILE.DAT");
  // Truncate cannot put a new file in place of the link, so it refuses.
  EXPECT_FALSE(fs_.Truncate("WORK\\TOFILE.DAT", 0));
  ExpectOutsideUntouched();
  // Reading through a link, and every write elsewhere, follow it as before.
  EXPECT_TRUE(fs_.Open("WORK\\TOFILE.DAT", OpenMode::kReadBinary));
  // This link lies in the base directory, outside the one named to RefuseLinksIn, so the append
  // goes through to the target.
  Link("Outside/target", "Linked.log");
  File log = fs_.Open("LINKED.LOG", OpenMode::kAppendText);
  ASSERT_TRUE(log);
  EXPECT_EQ(log.Write("+"), 1u);
  log.Close();
  EXPECT_EQ(dir_.ReadFile("Outside/target"), "keep+");
}

TEST(DosPatternTest, MatchesLikeDos) {
  // A final .* also accepts a name without an extension, so BLT-0.* takes BLT-0 but not BLT-01.
  // The whole name must be used up: in xAyAzB the second star takes yAz and B ends the name, while
  // xAyBz has a z left over.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "NOEXT", true},
      {"*.*", "a.b.c", true},
      {"*", "x.y", true},
      {"*.QWK", "board.qwk", true},
      {"*.QWK", "QWK", false},
      {"?.TXT", "AB.TXT", false},
      {"A?C", "abc", true},
      {"A?C", "AC", false},
      {"BLT-0.*", "BLT-0.12", true},
      {"BLT-0.*", "BLT-0", true},
      {"BLT-0.*", "BLT-01", false},
      {"*A*B", "xAyAzB", true},
      {"*A*B", "xAyBz", false},
      {"BULLET*.TXT", "bullet12.txt", true},
      {"", "", true},
      {"", "X", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST_F(FileSystemTest, ReportsLengthStampAndTruncates) {
  dir_.WriteFile("Msgs/data.bin", "0123456789");
  const std::string host = dir_.Path("Msgs/data.bin");
  const int64_t stamp_seconds = 1766234096;  // a known moment
  const struct timespec times[2] = {{stamp_seconds, 0}, {stamp_seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);

  EXPECT_EQ(fs_.FileLength("MSGS\\DATA.BIN"), 10);
  EXPECT_EQ(fs_.FileLength("MSGS\\SUB"), std::nullopt);
  EXPECT_EQ(fs_.FileLength("MSGS\\NONE.BIN"), std::nullopt);
  SystemClock clock;
  // The expected fields come from the same moment turned into local time, so the test holds in any
  // time zone.
  const CalendarTime local = clock.LocalTime(stamp_seconds);
  // Read before the Truncate below, which would move the modification time.
  const std::optional<FileStamp> stamp = fs_.ModificationTime("msgs\\data.bin");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->year, local.year);
  EXPECT_EQ(stamp->month, local.month);
  EXPECT_EQ(stamp->day, local.day);
  EXPECT_EQ(stamp->hour, local.hour);
  EXPECT_EQ(stamp->minute, local.minute);
  EXPECT_EQ(stamp->second, local.second);

  EXPECT_TRUE(fs_.Truncate("MSGS\\DATA.BIN", 4));
  EXPECT_EQ(dir_.ReadFile("Msgs/data.bin"), "0123");
  // Truncating a missing file fails and must not create it.
  EXPECT_FALSE(fs_.Truncate("MSGS\\NONE.BIN", 0));
  EXPECT_FALSE(dir_.Exists("Msgs/NONE.BIN"));
}

TEST_F(FileSystemTest, OpensThroughTheResolver) {
  // Writing a name that exists in another case writes that file.
  File file = fs_.Open("MSGS\\SUB\\FILE.TXT", OpenMode::kWriteText);
  ASSERT_TRUE(file);
  // The count is of the bytes passed in, 4, although text mode turns the newline into CR LF and 5
  // bytes reach the file.
  EXPECT_EQ(file.Write("new\n"), 4u);
  file.Close();
  EXPECT_EQ(dir_.ReadFile("Msgs/Sub/File.txt"), "new\r\n");

  File created = fs_.Open("MSGS\\SUB\\LOG.TXT", OpenMode::kAppendText);
  ASSERT_TRUE(created);
  EXPECT_TRUE(dir_.Exists("Msgs/Sub/LOG.TXT"));
  // Descriptors must not leak into the programs the door starts.
  EXPECT_NE(fcntl(created.descriptor(), F_GETFD) & FD_CLOEXEC, 0);

  // Update-or-create keeps what a file holds and makes a missing one empty.
  File kept = fs_.Open("MSGS\\SUB\\FILE.TXT", OpenMode::kUpdateOrCreateBinary);
  ASSERT_TRUE(kept);
  // Writing starts at offset 0 without truncating, so only the first byte changes and "new"
  // becomes "New".
  EXPECT_EQ(kept.Write("N"), 1u);
  kept.Close();
  EXPECT_EQ(dir_.ReadFile("Msgs/Sub/File.txt"), "New\r\n");
  int64_t length = -1;
  EXPECT_TRUE(fs_.Open("MSGS\\SUB\\MADE.DAT", OpenMode::kUpdateOrCreateBinary, &length));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(fs_.HostPath("MSGS\\SUB\\MADE.DAT"), dir_.Path("Msgs/Sub/MADE.DAT"));

  EXPECT_FALSE(fs_.Open("MSGS\\SUB\\NONE.TXT", OpenMode::kReadText));
  EXPECT_FALSE(fs_.Open("MSGS\\SUB\\NONE.TXT", OpenMode::kUpdateBinary));
  EXPECT_FALSE(dir_.Exists("Msgs/Sub/NONE.TXT"));
  EXPECT_FALSE(fs_.Open("MSGS\\SUB", OpenMode::kReadBinary));
  // A bare drive names its root directory, which cannot be opened as a file.
  EXPECT_FALSE(fs_.Open("C:", OpenMode::kReadBinary));
}

TEST(FileSystemCreateTest, CreatesWithPermissionsLessUmask) {
  TempDir dir;
  FileSystem fs = MakeFileSystem(dir);
  // The mask belongs to the whole process. It is put back before the first ASSERT, since a failure
  // there would return early and leave it set for later tests.
  const mode_t old_mask = umask(027);
  File file = fs.Open("NEW.DAT", OpenMode::kCreateUpdateBinary);
  const bool made = fs.MakeDirectory("NEWDIR");
  umask(old_mask);
  ASSERT_TRUE(file);
  ASSERT_TRUE(made);
  struct stat st;
  ASSERT_EQ(stat(dir.Path("NEW.DAT").c_str(), &st), 0);
  // 0666 less the mask 027 leaves 0640; for the directory below, 0777 less 027 leaves 0750.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat(dir.Path("NEWDIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

}  // namespace
}  // namespace zeb::platform
