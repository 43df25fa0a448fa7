/*
 * Reads and writes an owned descriptor, translating line ends in the text modes. Sequential reads
 * go through a read-ahead buffer, so the kernel's offset runs ahead of the caller's position,
 * which is buffer_file_pos_ + read_pos_ while the buffer holds bytes and the kernel's offset
 * otherwise. Whatever depends on that offset must first settle the buffer: Write and Truncate put
 * the offset back, Seek and SeekEnd discard the buffer, and ReadAt and WriteAt leave both
 * positions alone. Errors show as short counts, false or -1.
 */
#include "platform/file.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zeb::platform {

namespace {

// The capacity of the read-ahead as well as the size of a refill. ReadAhead::Room allocates only
// once, so each call has to ask for this same size.
constexpr size_t kReadBufferSize = 16384;

// Writes all bytes with as few write(2) calls as the kernel allows: one,
// unless it takes a part only. Returns the bytes written.
size_t WriteFully(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A write that takes nothing would otherwise repeat for ever.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The same for a positioned write, which leaves the descriptor's offset.
size_t WriteFullyAt(int fd, const char* data, size_t size, int64_t position) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, position + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// A text-mode write's bytes on disk: each LF becomes CR LF.
std::string TextOnDisk(const char* data, size_t size) {
  std::string disk;
  // Room for about one line feed in eight bytes: 80 bytes reserve 92, enough for 12 of them.
  // Denser text only makes the string grow.
  disk.reserve(size + size / 8 + 2);
  const char* const end = data + size;
  while (data < end) {
    const char* line_feed =
        static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    if (line_feed == nullptr) {
      disk.append(data, static_cast<size_t>(end - data));
      break;
    }
    // A CR already before the line feed is copied too, so CR LF from the caller is stored as CR CR
    // LF, and ReadChar gives back CR LF.
    disk.append(data, static_cast<size_t>(line_feed - data));
    disk += "\r\n";
    data = line_feed + 1;
  }
  return disk;
}

// How many of the caller's bytes reached the file whole when `written` of
// their disk form did.
size_t CallerBytesWritten(const char* data, size_t size, size_t written) {
  size_t disk_pos = 0;
  size_t count = 0;
  for (; count < size; ++count) {
    disk_pos += data[count] == '\n' ? 2 : 1;
    // A line feed counts only when both its bytes got out. For "a", LF, "b" the disk form is 4
    // bytes; with 2 written, "a" reaches 1, the LF would reach 3, and the count is 1.
    if (disk_pos > written) break;
  }
  return count;
}

ssize_t ReadRetrying(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

bool IsTextMode(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadText:
    case OpenMode::kWriteText:
    case OpenMode::kAppendText:
    case OpenMode::kUpdateText:
      return true;
    case OpenMode::kReadBinary:
    case OpenMode::kWriteBinary:
    case OpenMode::kAppendBinary:
    case OpenMode::kUpdateBinary:
    case OpenMode::kCreateUpdateBinary:
    case OpenMode::kUpdateOrCreateBinary:
      return false;
  }
  // Reached only by a value outside the enum, which counts as binary.
  return false;
}

File::File(int fd, OpenMode mode) : fd_(fd), mode_(mode) {}

File::~File() { Close(); }

// The source is left closed and empty, so its destructor does not close the descriptor that now
// belongs here.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      read_buffer_(std::move(other.read_buffer_)),
      read_pos_(std::exchange(other.read_pos_, 0)),
      buffer_file_pos_(std::exchange(other.buffer_file_pos_, 0)) {
  other.read_buffer_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Closes this object's own descriptor before fd_ is overwritten, which would leak it.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    read_buffer_ = std::move(other.read_buffer_);
    other.read_buffer_.clear();
    read_pos_ = std::exchange(other.read_pos_, 0);
    buffer_file_pos_ = std::exchange(other.buffer_file_pos_, 0);
  }
  return *this;
}

void File::Close() {
  if (fd_ >= 0) {
    // Linux releases the descriptor even when close is interrupted: no retry.
    ::close(fd_);
    fd_ = -1;
  }
  read_buffer_.clear();
  read_pos_ = 0;
  buffer_file_pos_ = 0;
}

bool File::FillReadBuffer() {
  if (fd_ < 0) return false;
  int64_t position;
  if (!read_buffer_.empty()) {
    // The kernel's offset stands at the end of the old bytes, so the new position needs no system
    // call: 16384 bytes read from 0 put the next refill at 16384.
    position = buffer_file_pos_ + static_cast<int64_t>(read_buffer_.size());
  } else {
    position = ::lseek(fd_, 0, SEEK_CUR);
  }
  const ssize_t n = ReadRetrying(fd_, read_buffer_.Room(kReadBufferSize), kReadBufferSize);
  // End of file and a read error both leave the buffer empty; callers cannot tell them apart.
  read_buffer_.SetSize(n > 0 ? static_cast<size_t>(n) : 0);
  read_pos_ = 0;
  buffer_file_pos_ = position;
  return !read_buffer_.empty();
}

void File::DropReadBuffer() {
  if (read_buffer_.empty()) return;
  // With 100 bytes read from position 0 and 30 taken, the offset goes back from 100 to 30. When
  // all are taken it is already right.
  if (read_pos_ < read_buffer_.size()) {
    ::lseek(fd_, buffer_file_pos_ + static_cast<int64_t>(read_pos_), SEEK_SET);
  }
  read_buffer_.clear();
  read_pos_ = 0;
}

int File::ReadByte() {
  if (read_pos_ >= read_buffer_.size() && !FillReadBuffer()) return -1;
  // Without the cast a 0xFF byte could come out as -1 and pass for the end.
  return static_cast<unsigned char>(read_buffer_[read_pos_++]);
}

int File::ReadChar() {
  const int c = ReadByte();
  if (!IsTextMode(mode_)) return c;
  if (c == kEndOfText) {
    // Left unread, so every later read ends here too.
    --read_pos_;
    return -1;
  }
  if (c != '\r') return c;
  // The CR may be the last byte of the buffer. It is held in c, so a refill can overwrite it; at
  // the end of the file it is returned as a plain CR.
  if (read_pos_ >= read_buffer_.size() && !FillReadBuffer()) return c;
  if (read_buffer_[read_pos_] == '\n') {
    ++read_pos_;
    return '\n';
  }
  return c;
}

size_t File::Read(void* buffer, size_t size) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  if (IsTextMode(mode_)) {
    while (done < size) {
      const int c = ReadChar();
      if (c < 0) break;
      out[done++] = static_cast<char>(c);
    }
    return done;
  }
  while (done < size) {
    if (read_pos_ < read_buffer_.size()) {
      const size_t n = std::min(size - done, read_buffer_.size() - read_pos_);
      std::memcpy(out + done, read_buffer_.data() + read_pos_, n);
      read_pos_ += n;
      done += n;
      continue;
    }
    if (fd_ < 0) break;
    // Asking for 20000 bytes with 100 buffered copies those 100, then reads the other 19900
    // directly. Smaller remainders go through a refill.
    if (size - done >= kReadBufferSize) {
      // A large read goes straight to the caller's buffer; the read-ahead is
      // used up, so the descriptor's offset is the logical position.
      read_buffer_.clear();
      read_pos_ = 0;
      const ssize_t n = ReadRetrying(fd_, out + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
      continue;
    }
    if (!FillReadBuffer()) break;
  }
  return done;
}

bool File::ReadLine(std::string& line, size_t max_chars) {
  line.clear();
  // With max_chars 0 nothing is read and the result is false, just as at the end. A line cut at
  // the limit continues in the next call.
  while (line.size() < max_chars) {
    const int c = ReadChar();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

std::string File::ReadRest() {
  std::string bytes;
  char chunk[kReadBufferSize];
  // A short read has met the end (or an error): asking again would only
  // read nothing once more.
  for (;;) {
    // The chunk matches the direct-read threshold in Read, so in binary mode with no read-ahead
    // left the bytes skip the buffer.
    const size_t n = Read(chunk, sizeof chunk);
    bytes.append(chunk, n);
    if (n < sizeof chunk) return bytes;
  }
}

size_t File::Write(const void* buffer, size_t size) {
  if (fd_ < 0 || size == 0) return 0;
  // Otherwise the bytes would land after the read-ahead instead of at the position the caller
  // sees.
  DropReadBuffer();
  const char* data = static_cast<const char*>(buffer);
  if (!IsTextMode(mode_)) return WriteFully(fd_, data, size);
  const std::string disk = TextOnDisk(data, size);
  const size_t written = WriteFully(fd_, disk.data(), disk.size());
  return written == disk.size() ? size : CallerBytesWritten(data, size, written);
}

size_t File::WriteAt(int64_t position, const void* buffer, size_t size) {
  if (fd_ < 0 || position < 0 || size == 0) return 0;
  const char* data = static_cast<const char*>(buffer);
  std::string disk;
  if (IsTextMode(mode_)) {
    disk = TextOnDisk(data, size);
    // From here data is the disk form, which is what the read-ahead holds too; the count at the
    // end goes back to the caller's buffer.
    data = disk.data();
  }
  const size_t disk_size = IsTextMode(mode_) ? disk.size() : size;
  const size_t written = WriteFullyAt(fd_, data, disk_size, position);
  // Read-ahead holding bytes just written takes them, so a later Read sees
  // the file as it is now.
  const int64_t buffer_end = buffer_file_pos_ + static_cast<int64_t>(read_buffer_.size());
  // The overlap of the bytes written and the bytes buffered. With 100 to 200 buffered, 50 bytes
  // written at 80 overlap from 100 to 130: the copy skips 20 bytes of data and starts at index 0.
  const int64_t from = std::max(position, buffer_file_pos_);
  const int64_t to = std::min(position + static_cast<int64_t>(written), buffer_end);
  if (!read_buffer_.empty() && from < to) {
    std::memcpy(read_buffer_.data() + (from - buffer_file_pos_), data + (from - position),
                static_cast<size_t>(to - from));
  }
  if (!IsTextMode(mode_)) return written;
  return written == disk_size ? size
                              : CallerBytesWritten(static_cast<const char*>(buffer), size, written);
}

size_t File::ReadAt(int64_t position, void* buffer, size_t size) {
  if (fd_ < 0 || position < 0) return 0;
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // Reads raw disk bytes, without text translation even in a text mode.
    const ssize_t n = ::pread(fd_, out + done, size - done, position + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool File::Seek(int64_t position) {
  if (fd_ < 0 || position < 0) return false;
  // The offset need not be put back first, as the absolute seek below replaces it.
  read_buffer_.clear();
  read_pos_ = 0;
  return ::lseek(fd_, position, SEEK_SET) == position;
}

bool File::SeekEnd() {
  if (fd_ < 0) return false;
  read_buffer_.clear();
  read_pos_ = 0;
  return ::lseek(fd_, 0, SEEK_END) >= 0;
}

int64_t File::Tell() const {
  if (fd_ < 0) return -1;
  if (!read_buffer_.empty()) return buffer_file_pos_ + static_cast<int64_t>(read_pos_);
  return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t File::Length() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  // Write keeps nothing back in memory, so the size already includes everything written.
  return st.st_size;
}

bool File::Truncate(int64_t length) {
  if (fd_ < 0 || length < 0) return false;
  // Read-ahead past the new end would be stale.
  DropReadBuffer();
  // The offset stays where it was, even beyond a shorter end; a greater length extends the file
  // with zero bytes.
  return ::ftruncate(fd_, length) == 0;
}

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

OwnershipCopied CopyOwnership(const File& model, const File& file) {
  OwnershipCopied copied;
  struct stat from;
  struct stat to;
  const int fd = file.descriptor();
  if (model.descriptor() < 0 || fd < 0 || ::fstat(model.descriptor(), &from) != 0 ||
      ::fstat(fd, &to) != 0) {
    return copied;
  }
  // Equal ids need no fchown, which an ordinary user might be refused.
  if ((from.st_uid == to.st_uid && from.st_gid == to.st_gid) ||
      ::fchown(fd, from.st_uid, from.st_gid) == 0) {
    copied.owner = true;
    copied.group = true;
  } else {
    // Not allowed to give the file away: the group alone may still be given.
    copied.owner = from.st_uid == to.st_uid;
    // An owner of -1 tells fchown to leave the owner as it is.
    copied.group =
        from.st_gid == to.st_gid || ::fchown(fd, static_cast<uid_t>(-1), from.st_gid) == 0;
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  copied.mode = ::fchmod(fd, from.st_mode & 07777) == 0;
  return copied;
}

}  // namespace zeb::platform
