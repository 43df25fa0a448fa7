#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/environment.h"

namespace zeb::platform {

namespace {

// A listing read this long after the directory's last change is trusted to
// lack the names it lacks: any later change gets a later timestamp. The margin
// covers the coarse timestamp tick and small clock differences.
constexpr int64_t kSettleNanos = 1'000'000'000;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Folds only a to z and ignores the locale; all other bytes pass unchanged, so accented letters
// match by exact byte only.
char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

bool IsDotComponent(std::string_view component) { return component == "." || component == ".."; }

// Host directory paths without trailing slashes ("/" stays "/"; "" is ".").
std::string TrimDirectory(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? std::string(".") : dir;
}

// An empty name yields the directory itself, which is how a bare drive gets its path. The root's
// own slash is not doubled: "/" and "etc" give "/etc". `dir` must not be empty, because back() is
// called on it; TrimDirectory sees to that for origins.
std::string Join(const std::string& dir, std::string_view name) {
  if (name.empty()) return dir;
  if (dir == ".") return std::string(name);
  std::string path = dir;
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

int64_t MtimeNanos(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Wall-clock time, so that it can be compared with a directory's modification time.
int64_t CoarseRealtimeNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Measures the age of a validation; a step of the wall clock cannot make a listing look fresher or
// older than it is.
int64_t CoarseMonotonicNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A directory found in a listing checked this recently is taken without
// checking its parent again: a start-up that opens two files per conference
// in one directory then costs one directory stat per open, not one per
// component. Last components, and names not found, always check.
constexpr int64_t kTrustedHitNanos = 200'000'000;

// How many directories at most are held open beside their listings.
constexpr size_t kHeldDirectories = 16;

// Reads the environment on each call, so a change of the variable affects the next name resolved.
// `drive` arrives in upper case from ResolveOrigin: 'Q' looks up ZEB_DRIVE_Q. An empty value
// counts as unmapped.
std::optional<std::string> DriveFromEnvironment(char drive) {
  const std::string variable = std::string("ZEB_DRIVE_") + drive;
  std::optional<std::string> dir = GetEnvironment(variable.c_str());
  if (!dir || dir->empty()) return std::nullopt;
  return dir;
}

// Calls `visit` with each entry of a directory but "." and ".." and whether
// the directory says it is a regular file; stops when it returns false. False
// when the directory cannot be read.
template <typename Visit>
bool ForEachEntry(const std::string& host_dir, Visit visit) {
  const int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (IsDotComponent(name)) continue;
    if (!visit(name, entry->d_type == DT_REG)) break;
  }
  ::closedir(dir);
  return true;
}

// Glob matching without regard to case: "*" any run, "?" one character.
bool MatchesGlob(std::string_view pattern, std::string_view name) {
  // Only the latest star is ever retried. `star` is its place in the pattern and `star_name` the
  // first name character it has not yet absorbed. With "*A*B" and "xAyAzB", the first star takes
  // "x", "A" matches, and the second star grows over "yAz" one mismatch at a time until "B" fits.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star absorbs one more character and matching restarts just after
      // it.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars have been skipped because they match an empty run; anything else left in the
  // pattern still needed a character.
  return p == pattern.size();
}

// Flushes a directory's entries to disk.
void SyncDirectory(const std::string& host_dir) {
  const int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Directories below a removed one are entered at most this deep (each level
// holds a descriptor open).
constexpr int kRemovalDepthLimit = 64;

// Removes the entries of the open directory `fd` (which it closes): all of
// them with `everything`, directories with their contents; otherwise every
// entry but directories and names beginning with a dot. Nothing is followed:
// links go as links, and a directory is entered through a descriptor opened
// with O_NOFOLLOW, relative to its parent's. False when an entry stayed.
bool RemoveEntriesAt(int fd, bool everything, int depth) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsDotComponent(name)) names.emplace_back(name);
  }
  const int dir_fd = ::dirfd(dir);
  bool all_removed = true;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!everything) continue;
      const int sub =
          depth < kRemovalDepthLimit
              ? ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
              : -1;
      const bool emptied = sub >= 0 && RemoveEntriesAt(sub, true, depth + 1);
      if (!emptied || ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) all_removed = false;
      continue;
    }
    if (!everything && name[0] == '.') continue;
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) all_removed = false;
  }
  ::closedir(dir);
  return all_removed;
}

}  // namespace

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (MatchesGlob(pattern, name)) return true;
  // "NAME.*" matches NAME too: under DOS a name without an extension has an
  // empty one.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // "BLT-0.*" is cut to "BLT-0" here, which matches BLT-0 but not BLT-01.
    return MatchesGlob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

FileSystem::FileSystem() : FileSystem(DriveFromEnvironment, ".") {}

FileSystem::FileSystem(DriveMap drives, std::string base_directory)
    : drives_(std::move(drives)), base_directory_(TrimDirectory(std::move(base_directory))) {}

FileSystem::Step::Step(FileSystem& files) : files_(files), outer_(files.step_) {
  files_.step_ = ++files_.steps_;
}

FileSystem::Step::~Step() { files_.step_ = outer_; }

std::optional<std::string> FileSystem::DriveDirectory(char drive) {
  if (step_ == 0) return drives_ ? drives_(drive) : std::nullopt;
  if (drives_step_ != step_) {
    for (auto& known : step_drives_) known.reset();
    drives_step_ = step_;
  }
  std::optional<std::optional<std::string>>& known = step_drives_[static_cast<size_t>(drive - 'A')];
  if (!known) known = drives_ ? drives_(drive) : std::nullopt;
  return *known;
}

std::optional<std::string> FileSystem::ResolveOrigin(std::string_view dos_name,
                                                     std::string_view& rest) {
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    char drive = FoldAscii(dos_name[0]);
    if (drive < 'A' || drive > 'Z') return std::nullopt;
    std::optional<std::string> dir = DriveDirectory(drive);
    if (!dir || dir->empty()) return std::nullopt;
    rest = dos_name.substr(2);
    return TrimDirectory(std::move(*dir));
  }
  if (!dos_name.empty() && IsSeparator(dos_name[0])) {
    rest = dos_name.substr(1);
    return std::string("/");
  }
  rest = dos_name;
  return base_directory_;
}

namespace {

// The next component of `remaining` (empty ones skipped), which it leaves
// after it; empty when there is none.
std::string_view NextComponent(std::string_view& remaining) {
  while (!remaining.empty()) {
    const size_t end =
        std::find_if(remaining.begin(), remaining.end(), IsSeparator) - remaining.begin();
    const std::string_view component = remaining.substr(0, end);
    remaining.remove_prefix(std::min(end + 1, remaining.size()));
    if (!component.empty()) return component;
  }
  return {};
}

}  // namespace

std::optional<FileSystem::HostName> FileSystem::Resolve(std::string_view dos_name,
                                                        bool match_last) {
  // A NUL would cut the host path short and name another file.
  if (dos_name.find('\0') != std::string_view::npos) return std::nullopt;
  // In a step, a name in the same directory as the one before it (the same
  // text up to its last separator) takes the host directory found then.
  const size_t separator = dos_name.find_last_of("\\/");
  const std::string_view final_part =
      separator == std::string_view::npos ? std::string_view() : dos_name.substr(separator + 1);
  const bool step_directory_fits = step_ != 0 && !final_part.empty() && !IsDotComponent(final_part);
  if (step_directory_fits && step_directory_.step == step_ &&
      dos_name.substr(0, separator + 1) == step_directory_.dos_dir) {
    HostName result;
    result.dir = step_directory_.host_dir;
    result.name = std::string(final_part);
    if (match_last) {
      if (std::optional<Found> on_disk = Lookup(result.dir, final_part, false)) {
        result.name = std::move(on_disk->name);
        result.regular = on_disk->regular;
      }
    }
    result.path = Join(result.dir, result.name);
    return result;
  }
  std::string_view remaining;
  std::optional<std::string> origin = ResolveOrigin(dos_name, remaining);
  if (!origin) return std::nullopt;

  HostName result;
  result.dir = std::move(*origin);
  std::string_view component = NextComponent(remaining);
  while (!component.empty()) {
    const std::string_view following = NextComponent(remaining);
    const bool last = following.empty();
    std::string found(component);
    bool regular = false;
    if (!IsDotComponent(component) && (!last || match_last)) {
      if (std::optional<Found> on_disk = Lookup(result.dir, component, !last)) {
        found = std::move(on_disk->name);
        regular = on_disk->regular;
      }
    }
    if (last) {
      result.name = std::move(found);
      result.regular = regular;
    } else {
      result.dir = Join(result.dir, found);
    }
    component = following;
  }
  if (step_directory_fits) {
    step_directory_ =
        StepDirectory{step_, std::string(dos_name.substr(0, separator + 1)), result.dir};
  }
  result.path = Join(result.dir, result.name);
  return result;
}

std::optional<FileSystem::Found> FileSystem::Lookup(const std::string& host_dir,
                                                    std::string_view component, bool directory) {
  // The entries of one folded name lie together in byte order of their
  // names: the exact name among them wins, else the first.
  const std::string key = Fold(component);
  auto find = [&key, component](const DirectoryListing& listing) -> std::optional<Found> {
    auto it = std::lower_bound(
        listing.folded.begin(), listing.folded.end(), key,
        [](const FoldedName& entry, const std::string& k) { return entry.folded < k; });
    if (it == listing.folded.end() || it->folded != key) return std::nullopt;
    auto chosen = it;
    for (; it != listing.folded.end() && it->folded == key; ++it) {
      if (it->name == component) {
        chosen = it;
        break;
      }
    }
    return Found{chosen->name, listing.complete && chosen->regular};
  };

  const auto cached = cache_.find(host_dir);
  if (directory && cached != cache_.end() &&
      CoarseMonotonicNanos() - cached->second.validated_ns < kTrustedHitNanos) {
    if (std::optional<Found> hit = find(cached->second)) return hit;
  }
  bool read_now = false;
  DirectoryListing* listing =
      ListingOf(host_dir, cached != cache_.end() ? &cached->second : nullptr, &read_now);
  if (listing == nullptr) return std::nullopt;
  std::optional<Found> found = find(*listing);
  // A listing read just now is as fresh as a second read would be.
  if (!found && !listing->complete && !read_now && (step_ == 0 || listing->step_read != step_)) {
    listing = ReadListing(host_dir);
    if (listing != nullptr) found = find(*listing);
  }
  return found;
}

FileSystem::DirectoryHandle& FileSystem::DirectoryHandle::operator=(
    DirectoryHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileSystem::DirectoryHandle::~DirectoryHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileSystem::DirectoryIdentity> FileSystem::DirectoryState(const std::string& host_dir,
                                                                        DirectoryListing* cached) {
  const int64_t now = CoarseMonotonicNanos();
  struct stat st;
  // A directory removed since it was opened has no links left: its path
  // must be asked.
  if (cached != nullptr && cached->handle.fd() >= 0 &&
      now - cached->path_checked_ns < kTrustedHitNanos && ::fstat(cached->handle.fd(), &st) == 0 &&
      st.st_nlink > 0) {
    return DirectoryIdentity{MtimeNanos(st), static_cast<uint64_t>(st.st_dev),
                             static_cast<uint64_t>(st.st_ino)};
  }
  if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  const DirectoryIdentity identity{MtimeNanos(st), static_cast<uint64_t>(st.st_dev),
                                   static_cast<uint64_t>(st.st_ino)};
  if (cached != nullptr && cached->identity.device == identity.device &&
      cached->identity.inode == identity.inode) {
    cached->path_checked_ns = now;
  }
  return identity;
}

FileSystem::DirectoryListing* FileSystem::Listing(const std::string& host_dir, bool* read_now) {
  auto it = cache_.find(host_dir);
  return ListingOf(host_dir, it != cache_.end() ? &it->second : nullptr, read_now);
}

FileSystem::DirectoryListing* FileSystem::ListingOf(const std::string& host_dir,
                                                    DirectoryListing* cached, bool* read_now) {
  if (cached != nullptr && step_ != 0 && cached->step_checked == step_) return cached;
  const std::optional<DirectoryIdentity> identity = DirectoryState(host_dir, cached);
  if (!identity) {
    cache_.erase(host_dir);
    return nullptr;
  }
  if (cached != nullptr && cached->identity == *identity) {
    cached->validated_ns = CoarseMonotonicNanos();
    cached->step_checked = step_;
    return cached;
  }
  if (read_now != nullptr) *read_now = true;
  return ReadListing(host_dir);
}

FileSystem::DirectoryListing* FileSystem::ReadListing(const std::string& host_dir) {
  DirectoryHandle handle(::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (handle.fd() < 0 || ::fstat(handle.fd(), &st) != 0) {
    cache_.erase(host_dir);
    return nullptr;
  }
  // The identity is taken before this moment and the entries are read after
  // it, so a change after the read carries a timestamp of now or later.
  const int64_t read_start = CoarseRealtimeNanos();
  DirectoryListing listing;
  listing.identity = DirectoryIdentity{MtimeNanos(st), static_cast<uint64_t>(st.st_dev),
                                       static_cast<uint64_t>(st.st_ino)};
  listing.validated_ns = CoarseMonotonicNanos();
  listing.path_checked_ns = listing.validated_ns;
  listing.step_checked = step_;
  listing.step_read = step_;
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(handle.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cache_.erase(host_dir);
      return nullptr;
    }
    if (n == 0) break;
    // Room for as many entries as the bytes could hold (24 bytes the least).
    listing.folded.reserve(listing.folded.size() + static_cast<size_t>(n) / 24);
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (!IsDotComponent(name)) {
        listing.folded.push_back(
            FoldedName{Fold(name), std::string(name), entry->d_type == DT_REG});
      }
      at += entry->d_reclen;
    }
  }
  listing.complete = listing.identity.mtime_ns + kSettleNanos <= read_start;
  std::sort(listing.folded.begin(), listing.folded.end());
  // A few directories are held open: those a run keeps coming back to are
  // among them, and a walk over many directories holds no more.
  size_t held = 0;
  for (const auto& [dir, other] : cache_) {
    if (other.handle.fd() >= 0 && dir != host_dir) ++held;
  }
  if (held < kHeldDirectories) listing.handle = std::move(handle);
  DirectoryListing& stored = cache_[host_dir];
  stored = std::move(listing);
  return &stored;
}

void FileSystem::NoteCreated(const std::string& host_dir, const std::string& name) {
  step_directory_.step = 0;
  auto it = cache_.find(host_dir);
  if (it == cache_.end() || name.empty() || IsDotComponent(name)) return;
  DirectoryListing& listing = it->second;
  FoldedName entry{Fold(name), name, false};
  auto pos = std::lower_bound(listing.folded.begin(), listing.folded.end(), entry);
  if (pos != listing.folded.end() && pos->folded == entry.folded && pos->name == name) return;
  listing.folded.insert(pos, std::move(entry));
  const std::optional<DirectoryIdentity> state = DirectoryState(host_dir, &listing);
  if (!state) {
    cache_.erase(it);
    return;
  }
  // The new time stamp may also cover a change by someone else: names the
  // listing lacks must be looked for again.
  listing.identity.mtime_ns = state->mtime_ns;
  listing.complete = false;
  listing.step_checked = 0;
  listing.step_read = 0;
}

void FileSystem::NoteRemoved(const std::string& host_dir, const std::string& name) {
  step_directory_.step = 0;
  cache_.erase(Join(host_dir, name));
  auto it = cache_.find(host_dir);
  if (it == cache_.end() || name.empty() || IsDotComponent(name)) return;
  DirectoryListing& listing = it->second;
  const FoldedName entry{Fold(name), name, false};
  auto folded = std::lower_bound(listing.folded.begin(), listing.folded.end(), entry);
  if (folded != listing.folded.end() && folded->folded == entry.folded &&
      folded->name == entry.name) {
    listing.folded.erase(folded);
  }
  const std::optional<DirectoryIdentity> state = DirectoryState(host_dir, &listing);
  if (!state) {
    cache_.erase(it);
    return;
  }
  listing.identity.mtime_ns = state->mtime_ns;
  listing.complete = false;
  listing.step_checked = 0;
  listing.step_read = 0;
}

std::optional<std::string> FileSystem::HostPath(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

FileSystem::Whereabouts FileSystem::Locate(std::string_view dos_name) {
  Whereabouts where;
  if (dos_name.size() >= 2 && dos_name[1] == ':') {
    where.drive = FoldAscii(dos_name[0]);
    std::optional<std::string> dir = drives_ ? drives_(where.drive) : std::nullopt;
    if (dir && !dir->empty()) where.drive_directory = std::move(dir);
  }
  where.host_path = HostPath(dos_name);
  if (where.host_path && !where.host_path->starts_with('/')) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) where.host_path = (current / *where.host_path).lexically_normal().string();
  }
  return where;
}

bool FileSystem::IsOrdinaryFile(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  if (!resolved || resolved->name.empty() || resolved->name[0] == '.') return false;
  // A complete listing that still stands shows the entry as it is: a regular
  // file then needs no look of its own. Links and unknown kinds are asked.
  if (resolved->regular) return true;
  struct stat st;
  return ::stat(resolved->path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSystem::IsDirectory(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  struct stat st;
  return resolved && ::stat(resolved->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::HasAnyEntry(std::string_view dos_directory) {
  std::optional<HostName> resolved = Resolve(dos_directory, true);
  if (!resolved) return false;
  // Read afresh: this asks about the directory as it is now, dot files too.
  bool any = false;
  ForEachEntry(resolved->path, [&any](std::string_view, bool) {
    any = true;
    return false;
  });
  return any;
}

std::vector<std::string> FileSystem::FindFiles(std::string_view dos_pattern) {
  std::vector<std::string> found;
  std::optional<HostName> resolved = Resolve(dos_pattern, false);
  if (!resolved || resolved->name.empty()) return found;
  const std::string& pattern = resolved->name;
  bool read_now = false;
  DirectoryListing* listing = Listing(resolved->dir, &read_now);
  // A listing not known to be complete may lack a file made a moment ago.
  if (listing != nullptr && !listing->complete && !read_now) {
    listing = ReadListing(resolved->dir);
  }
  if (listing == nullptr) return found;
  std::vector<std::string_view> names;
  names.reserve(listing->folded.size());
  for (const FoldedName& entry : listing->folded) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  for (const std::string_view name : names) {
    // A backslash in a host name would read as a directory separator when
    // the name is used again (an archive entry "X\..\..\USERS"): such a
    // file cannot be named through a DOS name, so it is not listed.
    if (name[0] == '.' || name.find('\\') != std::string::npos ||
        !MatchesDosPattern(pattern, name)) {
      continue;
    }
    const std::string path = Join(resolved->dir, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      struct stat target;
      if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    }
    found.emplace_back(name);
  }
  return found;
}

bool FileSystem::RemoveEntries(std::string_view dos_directory, Removal which) {
  std::optional<HostName> resolved = Resolve(dos_directory, true);
  if (!resolved) return false;
  const std::string& path = resolved->path;
  // The directory itself may be reached through links of the sysop's own
  // making; nothing inside it is followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool removed = RemoveEntriesAt(fd, which == Removal::kEverything, 0);
  // The listings of the directory and of anything below it are out of date.
  step_directory_.step = 0;
  for (auto it = cache_.begin(); it != cache_.end();) {
    const std::string& dir = it->first;
    const bool below = dir == path || (dir.size() > path.size() && dir.starts_with(path) &&
                                       (path.back() == '/' || dir[path.size()] == '/'));
    it = below ? cache_.erase(it) : std::next(it);
  }
  return removed;
}

void FileSystem::RefuseLinksIn(std::string_view dos_directory) {
  if (std::optional<HostName> resolved = Resolve(dos_directory, true)) {
    link_free_dirs_.push_back(TrimDirectory(resolved->path));
  }
}

bool FileSystem::RefusesLinks(const std::string& host_dir) const {
  return std::find(link_free_dirs_.begin(), link_free_dirs_.end(), TrimDirectory(host_dir)) !=
         link_free_dirs_.end();
}

std::optional<int64_t> FileSystem::FileLength(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  struct stat st;
  if (!resolved || ::stat(resolved->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(st.st_size);
}

// Works for directories as well as files, since the file type is not tested.
std::optional<FileStamp> FileSystem::ModificationTime(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  struct stat st;
  if (!resolved || ::stat(resolved->path.c_str(), &st) != 0) return std::nullopt;
  struct tm tm;
  if (localtime_r(&st.st_mtim.tv_sec, &tm) == nullptr) return std::nullopt;
  FileStamp stamp;
  // struct tm counts years from 1900 and months from 0.
  stamp.year = tm.tm_year + 1900;
  stamp.month = tm.tm_mon + 1;
  stamp.day = tm.tm_mday;
  stamp.hour = tm.tm_hour;
  stamp.minute = tm.tm_min;
  stamp.second = tm.tm_sec;
  return stamp;
}

bool FileSystem::Delete(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link is removed rather than its target, even
  // when it points to a directory. The tests run left to right and unlink comes last, so nothing
  // is removed unless all the others passed.
  if (!resolved || resolved->name.empty() || ::lstat(resolved->path.c_str(), &st) != 0 ||
      S_ISDIR(st.st_mode) || ::unlink(resolved->path.c_str()) != 0) {
    return false;
  }
  NoteRemoved(resolved->dir, resolved->name);
  return true;
}

bool FileSystem::Rename(std::string_view dos_from, std::string_view dos_to) {
  return MoveName(dos_from, dos_to, false);
}

bool FileSystem::Replace(std::string_view dos_from, std::string_view dos_to) {
  return MoveName(dos_from, dos_to, true);
}

bool FileSystem::MoveName(std::string_view dos_from, std::string_view dos_to, bool replace) {
  std::optional<HostName> from = Resolve(dos_from, true);
  // With `replace` the target takes its on-disk spelling. Without it the spelling stays as
  // written, which lets a rename change only the case of a name.
  std::optional<HostName> to = Resolve(dos_to, replace);
  if (!from || !to || from->name.empty() || to->name.empty() ||
      ::rename(from->path.c_str(), to->path.c_str()) != 0) {
    return false;
  }
  // Removal is noted first: if both names are the same, the reverse order would drop from the
  // listing a file that still exists.
  NoteRemoved(from->dir, from->name);
  NoteCreated(to->dir, to->name);
  if (replace) {
    // The rename is made and cannot be taken back: a failed flush of the
    // directory leaves nothing to report but what a crash might undo.
    SyncDirectory(to->dir);
    if (from->dir != to->dir) SyncDirectory(from->dir);
  }
  return true;
}

bool FileSystem::Truncate(std::string_view dos_name, int64_t length) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  if (!resolved || length < 0) return false;
  if (!RefusesLinks(resolved->dir)) return ::truncate(resolved->path.c_str(), length) == 0;
  const int fd = ::open(resolved->path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool truncated = ::ftruncate(fd, length) == 0;
  ::close(fd);
  return truncated;
}

bool FileSystem::MakeDirectory(std::string_view dos_name) {
  // Matching the last component makes mkdir fail when the name exists in another case, instead of
  // creating a second directory beside it.
  std::optional<HostName> resolved = Resolve(dos_name, true);
  if (!resolved || resolved->name.empty() || ::mkdir(resolved->path.c_str(), 0777) != 0) {
    return false;
  }
  NoteCreated(resolved->dir, resolved->name);
  return true;
}

File FileSystem::Open(std::string_view dos_name, OpenMode mode, int64_t* length) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  if (!resolved || resolved->name.empty()) return File();
  int flags = 0;
  bool creates = false;
  switch (mode) {
    case OpenMode::kReadText:
    case OpenMode::kReadBinary:
      flags = O_RDONLY;
      break;
    case OpenMode::kWriteText:
    case OpenMode::kWriteBinary:
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      creates = true;
      break;
    case OpenMode::kAppendText:
    case OpenMode::kAppendBinary:
      flags = O_WRONLY | O_CREAT | O_APPEND;
      creates = true;
      break;
    case OpenMode::kUpdateText:
    case OpenMode::kUpdateBinary:
      flags = O_RDWR;
      break;
    case OpenMode::kCreateUpdateBinary:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      creates = true;
      break;
    case OpenMode::kUpdateOrCreateBinary:
      flags = O_RDWR | O_CREAT;
      creates = true;
      break;
  }
  if (creates && RefusesLinks(resolved->dir)) {
    struct stat st;
    if (::lstat(resolved->path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::unlink(resolved->path.c_str()) == 0) {
      NoteRemoved(resolved->dir, resolved->name);
    }
    flags |= O_NOFOLLOW;
  }
  const int fd = ::open(resolved->path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return File();
  // A directory opens only for reading (the kernel refuses to write one); a
  // complete listing that still stands and shows a regular file answers
  // that too, and then only a wanted length needs a look at the file.
  const bool may_be_directory = (flags & O_ACCMODE) == O_RDONLY && !resolved->regular;
  if (may_be_directory || length != nullptr) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return File();
    }
    if (length != nullptr) *length = static_cast<int64_t>(st.st_size);
  }
  if (creates) NoteCreated(resolved->dir, resolved->name);
  return File(fd, mode);
}

File FileSystem::CreateFresh(std::string_view dos_name) {
  std::optional<HostName> resolved = Resolve(dos_name, true);
  if (!resolved || resolved->name.empty()) return File();
  struct stat st;
  if (::lstat(resolved->path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
      ::unlink(resolved->path.c_str()) == 0) {
    NoteRemoved(resolved->dir, resolved->name);
  }
  // O_EXCL makes the open fail if the name is still taken, either because the unlink did not
  // happen or because another process created it in between.
  const int fd = ::open(resolved->path.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return File();
  NoteCreated(resolved->dir, resolved->name);
  return File(fd, OpenMode::kCreateUpdateBinary);
}

}  // namespace zeb::platform
