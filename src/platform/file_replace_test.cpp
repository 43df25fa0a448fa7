// Replacing a file in one step: a fresh temporary file, the old file's owner
// and mode on it, and the rename over the old name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace zeb::platform {
namespace {

using ::zeb::testing::TempDir;

// The callback gives an empty optional whatever character it is asked about.
FileSystem MakeFileSystem(const TempDir& dir) {
  return FileSystem([](char) { return std::optional<std::string>(); }, dir.path());
}

// Uses lstat, so a symbolic link left under the name shows as a link instead of as the file it
// points to.
struct stat LinkStat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(CreateFreshTest, StartsEmptyAndPrivateWhateverWasLeftUnderTheName) {
  // Each round has its own directory, so nothing left by one state reaches the next.
  for (const char* left : {"nothing", "a file", "a link"}) {
    SCOPED_TRACE(left);
    TempDir dir;
    dir.WriteFile("ELSEWHERE", "kept");
    // Writing "new" over this without emptying it would leave "newle", which the content check
    // below would catch.
    if (std::string(left) == "a file") dir.WriteFile("ZEBU.$$$", "stale");
    if (std::string(left) == "a link") {
      // The link has the name in lower case while CreateFresh is given upper case. Were the link
      // followed, "new" would land in ELSEWHERE, so its content is checked at the end.
      std::filesystem::create_symlink(dir.Path("ELSEWHERE"), dir.Path("zebu.$$$"));
    }
    FileSystem fs = MakeFileSystem(dir);
    File file = fs.CreateFresh("ZEBU.$$$");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.Write("new"), 3u);
    file.Close();
    // The name on disk may differ in case from the one asked for, so the path comes from the file
    // system object.
    const std::optional<std::string> host = fs.HostPath("ZEBU.$$$");
    ASSERT_TRUE(host);
    const struct stat st = LinkStat(*host);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(testing::ReadHostFile(*host), "new");
    EXPECT_EQ(dir.ReadFile("ELSEWHERE"), "kept");
  }
  TempDir dir;
  // Here a directory that is not empty holds the name: the call must fail and leave its content
  // alone.
  dir.WriteFile("ZEBU.$$$/KEEP", "kept");
  FileSystem fs = MakeFileSystem(dir);
  EXPECT_FALSE(fs.CreateFresh("ZEBU.$$$"));
  EXPECT_EQ(dir.ReadFile("ZEBU.$$$/KEEP"), "kept");
}

TEST(ReplaceTest, TakesTheNameTheTargetHasOnDisk) {
  TempDir dir;
  dir.WriteFile("zebu.def", "old");
  dir.WriteFile("ZEBU.$$$", "new");
  FileSystem fs = MakeFileSystem(dir);
  ASSERT_TRUE(fs.Replace("ZEBU.$$$", "ZEBU.DEF"));
  EXPECT_EQ(dir.ReadFile("zebu.def"), "new");
  // The new content must land under the existing lower-case name, not in a second file beside it.
  EXPECT_FALSE(dir.Exists("ZEBU.DEF"));
  EXPECT_FALSE(dir.Exists("ZEBU.$$$"));
  // The cache follows: the new file is found and the old name is gone.
  EXPECT_TRUE(fs.IsOrdinaryFile("ZEBU.DEF"));
  EXPECT_FALSE(fs.IsOrdinaryFile("ZEBU.$$$"));

  // Without the file to put in place nothing changes.
  EXPECT_FALSE(fs.Replace("ZEBU.$$$", "ZEBU.DEF"));
  EXPECT_EQ(dir.ReadFile("zebu.def"), "new");
}

TEST(CopyOwnershipTest, GivesTheModeAndAsRootTheOwnerAndGroup) {
  const bool root = geteuid() == 0;
  TempDir dir;
  dir.WriteFile("OLD", "old");
  // Includes the set-group bit, which a change of owner clears: copying the mode before the owner
  // would lose it and fail the root check below.
  ASSERT_EQ(chmod(dir.Path("OLD").c_str(), 02640), 0);
  if (root) {
    ASSERT_EQ(chown(dir.Path("OLD").c_str(), 4321, 5432), 0);
    // A change of owner clears the set-group bit: set it again.
    ASSERT_EQ(chmod(dir.Path("OLD").c_str(), 02640), 0);
  }
  FileSystem fs = MakeFileSystem(dir);
  const File model = fs.Open("OLD", OpenMode::kReadBinary);
  // Starts with mode 0600, as the first test shows, so a match with 02640 proves that the bits
  // were copied.
  const File file = fs.CreateFresh("NEW");
  ASSERT_TRUE(model);
  ASSERT_TRUE(file);
  const OwnershipCopied copied = CopyOwnership(model, file);
  EXPECT_TRUE(copied.mode);
  const struct stat old_st = LinkStat(dir.Path("OLD"));
  const struct stat st = LinkStat(dir.Path("NEW"));
  EXPECT_EQ(st.st_mode & 07777, old_st.st_mode & 07777);
  // What an ordinary user may change depends on the system, so the flags are compared with what
  // the files really show.
  EXPECT_EQ(copied.owner, st.st_uid == old_st.st_uid);
  EXPECT_EQ(copied.group, st.st_gid == old_st.st_gid);
  // Root may give files away, so here the exact numbers can be demanded.
  if (root) {
    EXPECT_TRUE(copied.all());
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 5432u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
  }
}

}  // namespace
}  // namespace zeb::platform
