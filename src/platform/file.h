// An open file with DOS text and binary modes.
//
// Text mode writes each line feed as CR LF and drops the CR of each CR LF on
// read, and a read ends at a Ctrl-Z (0x1A), which DOS editors left at the end
// of text files; binary mode is byte for byte. Writes go to the kernel at once, one
// write per call, so a line appended to a shared log reaches the file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb::platform {

enum class OpenMode {
  kReadText,             // "rt"
  kReadBinary,           // "rb"
  kWriteText,            // "wt": create or empty
  kWriteBinary,          // "wb"
  kAppendText,           // "at": create, every write at the end
  kAppendBinary,         // "ab"
  kUpdateText,           // "r+t": existing file, read and write
  kUpdateBinary,         // "r+b"
  kCreateUpdateBinary,   // "w+b": create or empty, read and write
  kUpdateOrCreateBinary  // "r+b", a missing file created empty first: never emptied
};

bool IsTextMode(OpenMode mode);

class File {
 public:
  File() = default;
  File(int fd, OpenMode mode);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }
  OpenMode mode() const { return mode_; }

  // Reads up to `size` bytes (after text translation); returns the count,
  // 0 at end of file or on error.
  size_t Read(void* buffer, size_t size);
  // Reads up to `size` bytes at a byte position without moving the file's
  // position or its read-ahead (binary records read at random); returns the
  // count, short at end of file.
  size_t ReadAt(int64_t position, void* buffer, size_t size);
  // Writes `size` bytes (text mode: each LF becomes CR LF) in one write;
  // returns the number of the caller's bytes written.
  size_t Write(const void* buffer, size_t size);
  size_t Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Writes `size` bytes at a byte position (text mode: each LF becomes CR LF)
  // in one write, without moving the file's position; read-ahead that covers
  // the bytes is brought up to date. Returns the number of the caller's bytes
  // written. In the append modes the kernel puts the bytes at the end.
  size_t WriteAt(int64_t position, const void* buffer, size_t size);

  // Reads one line as fgets does: up to `max_chars` characters or through the
  // first line feed, which is kept. False at end of file with nothing read.
  bool ReadLine(std::string& line, size_t max_chars);
  // Everything from the position to the end of the file (text mode: after
  // translation); a read error ends it as the end of the file does.
  std::string ReadRest();

  // Byte positions in the file (binary mode; text mode counts disk bytes).
  bool Seek(int64_t position);
  bool SeekEnd();
  int64_t Tell() const;
  int64_t Length() const;
  bool Truncate(int64_t length);
  // Flushes the data to the disk.
  bool Sync();
  void Close();

  // The descriptor, for byte-range locks taken by the platform's lock layer.
  int descriptor() const { return fd_; }

 private:
  // The end of a file read in text mode.
  static constexpr int kEndOfText = 0x1A;

  int ReadByte();  // -1 at end
  // The next character after text translation (CR LF reads as LF); -1 at end.
  int ReadChar();
  // Refills the read buffer from the current position; false at end or on error.
  bool FillReadBuffer();
  // Puts the descriptor's offset back at the logical position and empties the
  // buffer, so a write, seek or truncation sees the position the caller sees.
  void DropReadBuffer();

  int fd_ = -1;
  OpenMode mode_ = OpenMode::kReadBinary;
  // Read-ahead storage: allocated once at its full size; a refill reads into
  // it and only the count of bytes it holds changes, so nothing is cleared
  // before a read.
  class ReadAhead {
   public:
    ReadAhead() = default;
    ReadAhead(ReadAhead&& other) noexcept
        : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}
    ReadAhead& operator=(ReadAhead&& other) noexcept {
      storage_ = std::move(other.storage_);
      size_ = std::exchange(other.size_, 0);
      return *this;
    }
    char* data() { return storage_.get(); }
    const char* data() const { return storage_.get(); }
    char operator[](size_t i) const { return storage_[i]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // The storage, `capacity` bytes; its contents are whatever the last
    // refill left.
    char* Room(size_t capacity) {
      if (storage_ == nullptr) storage_ = std::make_unique_for_overwrite<char[]>(capacity);
      return storage_.get();
    }
    void SetSize(size_t size) { size_ = size; }

   private:
    std::unique_ptr<char[]> storage_;
    size_t size_ = 0;
  };

  // Bytes read ahead from the descriptor, whose offset stands at the end of
  // them while the buffer is not empty.
  ReadAhead read_buffer_;
  size_t read_pos_ = 0;
  int64_t buffer_file_pos_ = 0;  // file position of read_buffer_[0]
};

// What CopyOwnership gave a file.
struct OwnershipCopied {
  bool owner = false;
  bool group = false;
  bool mode = false;  // the permission bits
  bool all() const { return owner && group && mode; }
};

// Gives `file` the owner, group and permission bits of `model` (both open):
// a file written to take another's place stays usable by whoever used the
// old one, whatever user writes it. Giving a file to another owner takes
// root; without that right the group is still given when the running user
// belongs to it, and the permission bits always.
OwnershipCopied CopyOwnership(const File& model, const File& file);

}  // namespace zeb::platform
