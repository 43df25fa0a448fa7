/*
 * Builds a Door over the scratch file system and owns the pipe its scripted keyboard reads, so
 * each descriptor is closed only after the keyboard using it is gone.
 */
#include "fuzz/support/fuzz_door.h"

#include <unistd.h>

#include "fuzz/support/scratch.h"
#include "platform/console_input.h"
#include "platform/output_channel.h"

namespace zeb::fuzzing {

FuzzDoor::FuzzDoor(char node)
    : clock_(kFuzzNow),
      door_(std::make_unique<Door>(node, clock_, ScratchFileSystem(),
                                   platform::OutputChannel(NullDescriptor()))) {
  door_->keyboard = LocalKeyboard::None();
  door_->caller.forced_logoff = kFuzzNow + 45 * 60;
}

FuzzDoor::~FuzzDoor() {
  door_.reset();
  if (key_fd_ >= 0) close(key_fd_);
}

void FuzzDoor::TypeKeys(std::string_view keys) {
  // If no pipe can be made, the present keyboard stays.
  const int fd = PipeOf(keys);
  if (fd < 0) return;
  door_->keyboard = LocalKeyboard(platform::ConsoleInput(fd));
  if (key_fd_ >= 0) close(key_fd_);
  key_fd_ = fd;
}

}  // namespace zeb::fuzzing
