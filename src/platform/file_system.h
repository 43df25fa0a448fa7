// DOS names on a Linux file system.
//
// Every name the programs handle keeps its DOS form (backslashes, an optional
// drive letter, upper case where the program upper-cases it). FileSystem turns
// such a name into a host path and performs every file operation through that
// resolution, so nothing above this layer sees a host path except where a
// command line needs one.
//
// Resolution rules:
//   - "\" separates components; "/" is accepted too.
//   - "X:" at the start maps to the directory named by the environment
//     variable ZEB_DRIVE_X; an unmapped drive means the name does not exist.
//   - A name without a drive is relative to the base directory (the current
//     directory unless the FileSystem was given another), or absolute when it
//     starts with "/".
//   - Each component is matched against the directory's entries without
//     regard to case: an exact match wins, otherwise the first match in byte
//     order. A missing component resolves as written.
//   - Directory listings are cached per directory and revalidated against the
//     directory's modification time, so repeated lookups stay cheap and
//     changes made by other processes are still seen. A recently read
//     directory is held open and asked through its descriptor; that its path
//     still leads to it is taken for 200 ms after it was last checked, as
//     directories on the way to a name are. This FileSystem's own
//     creates, deletes and renames update the cached listing in place.
//     A change within the same timestamp tick as the listing's read would
//     leave the modification time unchanged, so a listing read less than a
//     second after the directory's last change (or changed here since) is
//     not trusted to lack a name: a lookup that misses re-reads it. Names it
//     does hold are trusted; an operation on one that vanished just fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace zeb::platform {

// A file's modification time, in local time.
struct FileStamp {
  int year = 0;   // four digits
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const FileStamp&) const = default;
};

class FileSystem {
 public:
  // Maps a drive letter (upper case) to a host directory, or nothing.
  using DriveMap = std::function<std::optional<std::string>(char drive)>;

  // Drives from the environment (ZEB_DRIVE_X), names relative to the current
  // directory.
  FileSystem();
  FileSystem(DriveMap drives, std::string base_directory);

  // Lookups made while a Step is held see each directory as the step first
  // found it: a listing once found true in the step is taken as it stands,
  // without asking the directory again, and one read in the step is not read
  // again for a name it lacks. For a run of lookups that belong together (a
  // start-up's look at every conference's files): a change another process
  // makes meanwhile is seen after the step, as though it came just after it.
  // Each drive, too, leads where the step first found it leading.
  // This FileSystem's own changes update the listings as ever, and the
  // directory changed is asked again at its next lookup. Steps may nest.
  class Step {
   public:
    explicit Step(FileSystem& files);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    FileSystem& files_;
    uint64_t outer_;
  };

  // The host path of a DOS name. Existing components are matched without
  // regard to case; the rest are kept as written. Nothing when the drive is
  // not mapped.
  std::optional<std::string> HostPath(std::string_view dos_name);

  // Where a DOS name leads, for a message about a file that is not there.
  struct Whereabouts {
    char drive = 0;                              // upper case; 0 for a name without one
    std::optional<std::string> drive_directory;  // nothing when the drive is not mapped
    std::optional<std::string> host_path;        // absolute; nothing when not mapped
  };
  Whereabouts Locate(std::string_view dos_name);

  // True when the name is a regular file whose name does not begin with a dot.
  bool IsOrdinaryFile(std::string_view dos_name);
  // True when the name is an existing directory.
  bool IsDirectory(std::string_view dos_name);
  // True when the directory holds any entry at all (the drive-root test).
  bool HasAnyEntry(std::string_view dos_directory);

  // Ordinary files in a directory whose names match a DOS wildcard pattern
  // (the last component of `dos_pattern`: "*" any run, "?" any one character,
  // "*.*" everything), without regard to case, in byte order of their host
  // names. Returned as the names found on disk, without the directory.
  // Symbolic links count as files whatever they point to (unless it is a
  // directory), dangling ones too: a clean-up that lists the directory must
  // see them to remove them.
  std::vector<std::string> FindFiles(std::string_view dos_pattern);

  // Which entries RemoveEntries takes.
  enum class Removal {
    // Every entry but directories whose name does not begin with a dot:
    // files, symbolic links (never followed) and other kinds, names the door
    // could not name as DOS names (a backslash in them) included.
    kFiles,
    // Every entry at all, hidden ones too, directories with everything in
    // them.
    kEverything,
  };
  // Removes entries of a directory by their host names, never following a
  // symbolic link and never leaving the directory. False when the directory
  // could not be read or an entry stayed.
  bool RemoveEntries(std::string_view dos_directory, Removal which);

  // From now on every file this FileSystem creates or empties in the
  // directory (Open in a writing mode, Truncate) refuses to follow a
  // symbolic link: one left under the name is removed and the file made
  // anew, and a link planted between the two makes the open fail.
  void RefuseLinksIn(std::string_view dos_directory);

  std::optional<int64_t> FileLength(std::string_view dos_name);
  std::optional<FileStamp> ModificationTime(std::string_view dos_name);

  bool Delete(std::string_view dos_name);
  bool Rename(std::string_view dos_from, std::string_view dos_to);
  bool Truncate(std::string_view dos_name, int64_t length);
  bool MakeDirectory(std::string_view dos_name);

  // Opens a file; an invalid File when it cannot be opened. `length`, when
  // given, gets the file's length as the open found it.
  File Open(std::string_view dos_name, OpenMode mode, int64_t* length = nullptr);

  // Creates `dos_name` new and empty, open for reading and writing in binary
  // mode, with permissions for its owner only until it is given others
  // (CopyOwnership). A file left under the name, say by a run that was
  // killed, is removed first; a symbolic link there is removed, never
  // followed. An invalid File when it cannot be created (a directory under
  // the name, for one).
  File CreateFresh(std::string_view dos_name);

  // Renames `dos_from` over `dos_to` in one step, then flushes the directory
  // to disk: whenever the program stops, and after a crash of the system,
  // `dos_to` names either its old file or the new one, whole when the new
  // one was flushed (File::Sync) before. An existing `dos_to` keeps the name
  // it has on disk: "zebu.def" replaces ZEBU.DEF, never stands beside it.
  // False when nothing was renamed.
  bool Replace(std::string_view dos_from, std::string_view dos_to);

 private:
  // What tells one state of a directory from another.
  struct DirectoryIdentity {
    int64_t mtime_ns = -1;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirectoryIdentity&) const = default;
  };

  // An entry of a listing under its upper-cased name.
  struct FoldedName {
    std::string folded;
    std::string name;
    // True when the entry was a regular file (not a link) when the listing
    // was read; false when unknown.
    bool regular = false;
    bool operator<(const FoldedName& other) const {
      return folded != other.folded ? folded < other.folded : name < other.name;
    }
  };

  // An open directory, closed with the listing that holds it.
  class DirectoryHandle {
   public:
    DirectoryHandle() = default;
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    DirectoryHandle(DirectoryHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle();
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
  };

  // A directory's entries (without "." and ".."), as last read or as this
  // FileSystem has since changed them.
  struct DirectoryListing {
    DirectoryIdentity identity;  // of the directory when read or last changed here
    // The directory the entries were read from, held open (for the most
    // recently read listings only) so that its state can be asked without a
    // walk along its path; and when its path was last found to lead to it.
    DirectoryHandle handle;
    int64_t path_checked_ns = 0;
    // True when the listing was read long enough after the directory's last
    // change that any later change must show in its modification time; only
    // then is a name it lacks known to be missing.
    bool complete = false;
    // When the listing was last found true (coarse monotonic nanoseconds).
    int64_t validated_ns = 0;
    // The step in which it was last found true, and the one in which it was
    // read (0: none).
    uint64_t step_checked = 0;
    uint64_t step_read = 0;
    std::vector<FoldedName> folded;  // sorted by folded name, then name
  };

  // A name found in a listing: as it is on disk, and whether the listing,
  // validated by this lookup and known to be complete, shows it as a regular
  // file (so nothing needs to ask the file itself).
  struct Found {
    std::string name;
    bool regular = false;
  };

  // A resolved name: the host directory, the component in it as found on disk
  // (or as written), and the two joined. `name` is empty for a drive alone.
  struct HostName {
    std::string dir;
    std::string name;
    std::string path;
    bool regular = false;  // the last component, as Found::regular says
  };

  // The host directory a name starts from; `rest` gets the name after its
  // drive or leading separator. Nothing when the drive is not mapped.
  std::optional<std::string> ResolveOrigin(std::string_view dos_name, std::string_view& rest);
  // The directory a drive letter (upper case) maps to, asked once per step.
  std::optional<std::string> DriveDirectory(char drive);
  // Resolves every component; the last one is matched against the directory
  // only when `match_last` is set, else kept as written.
  std::optional<HostName> Resolve(std::string_view dos_name, bool match_last);
  // The on-disk name of `component` in `host_dir`, nothing when it has none.
  // `directory`: the component names a directory on the way to the last one.
  std::optional<Found> Lookup(const std::string& host_dir, std::string_view component,
                              bool directory);
  // The cached listing of a host directory, re-read when the directory's
  // modification time or identity changed (then `read_now`, when given, is
  // set); null when it is not a readable directory.
  DirectoryListing* Listing(const std::string& host_dir, bool* read_now = nullptr);
  // The same, given the cached listing (null when there is none).
  DirectoryListing* ListingOf(const std::string& host_dir, DirectoryListing* cached,
                              bool* read_now);
  // Reads a directory's listing afresh and caches it; null when it is not a
  // readable directory.
  DirectoryListing* ReadListing(const std::string& host_dir);
  // The state of a directory now, nothing when it is not one. Asked of the
  // open directory of its cached listing while the path was found to lead
  // there a moment ago, else of the path (which then counts as checked when
  // it still leads to the listing's directory).
  std::optional<DirectoryIdentity> DirectoryState(const std::string& host_dir,
                                                  DirectoryListing* cached);
  // Keeps the cache true after this process changed a directory.
  void NoteCreated(const std::string& host_dir, const std::string& name);
  void NoteRemoved(const std::string& host_dir, const std::string& name);
  // Rename and Replace: `replace` keeps the name the target has on disk and
  // flushes the directories after the rename.
  bool MoveName(std::string_view dos_from, std::string_view dos_to, bool replace);

  // True when `host_dir` is one given to RefuseLinksIn.
  bool RefusesLinks(const std::string& host_dir) const;

  DriveMap drives_;
  std::string base_directory_;
  std::vector<std::string> link_free_dirs_;
  std::map<std::string, DirectoryListing> cache_;
  uint64_t step_ = 0;   // the Step held now, 0 for none
  uint64_t steps_ = 0;  // how many have begun
  // The directory of the last name resolved in a step (0: none since a
  // change made here): its DOS text through its last separator, and the
  // host directory it led to.
  struct StepDirectory {
    uint64_t step = 0;
    std::string dos_dir;
    std::string host_dir;
  };
  StepDirectory step_directory_;
  // The drives asked in the step `drives_step_`, by letter.
  uint64_t drives_step_ = 0;
  std::array<std::optional<std::optional<std::string>>, 26> step_drives_;
};

// True when `name` matches the DOS wildcard `pattern`, without regard to case:
// "*" any run, "?" any one character. As under DOS, a pattern ending in ".*"
// also matches a name without an extension ("NEWFILES.*" matches NEWFILES),
// so "*.*" matches every name.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

}  // namespace zeb::platform
