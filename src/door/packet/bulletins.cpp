#include "door/packet/bulletins.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "door/host/users_file.h"
#include "door/packet/export.h"
#include "door/packet/packet.h"
#include "door/run/checked_file.h"
#include "door/run/door.h"
#include "door/run/log.h"
#include "door/run/output.h"
#include "door/terminal/text_file.h"
#include "door/transfer/protocols.h"
#include "shared/text.h"

namespace zeb {

namespace {

// The longest bulletin path (prefix and name) the door looks for.
constexpr size_t kBulletinPathLimit = 79;
// The highest bulletin number a count names: the largest DOS integer. A
// mistyped count must not keep the packet build looking for ever.
constexpr int64_t kBulletinCountLimit = 32767;

// Copies one candidate when it exists and is new; true when it was copied.
bool CopyWhenNew(Door& door, const std::string& name, int& copied) {
  AdvanceSpinner(door, 5);
  std::string path = door.config.bull_prefix + name;
  if (path.size() > kBulletinPathLimit) return false;
  const std::optional<platform::FileStamp> stamp = FindTextVariant(door, path);
  if (!stamp || !IsDatedSince(*stamp, door.last_on_date)) return false;
  ++copied;
  const std::string output =
      IsTextFormat(door.prefs) ? Format("BULLET%i.TXT", copied) : Format("BLT-0.%i", copied);
  CopyTextFile(door, WorkPath(door, output), path);
  return true;
}

}  // namespace

std::vector<std::string> ReadBulletinList(std::string_view bytes) {
  FieldReader reader(DosText(bytes));
  std::vector<std::string> names;
  while (std::optional<std::string> field = reader.Next()) {
    std::string name = *field;
    TrimBlanks(name);
    const size_t blank = name.find(' ');
    if (blank != std::string::npos) name.resize(blank);
    names.push_back(std::move(name));
  }
  return names;
}

void CollectBulletins(Door& door) {
  const std::string& fck = door.config.bull_fck;
  if (fck.empty() || door.prefs.bulletins == 0) return;
  Print(door, "Looking for New Bulletins  ");
  int copied = 0;
  if (fck[0] >= '0' && fck[0] <= '9') {
    const int64_t count = std::min(ReadDecimal(fck), kBulletinCountLimit);
    for (int64_t number = 1; number <= count; ++number) {
      CopyWhenNew(door, Format("%lli", static_cast<long long>(number)), copied);
    }
  } else {
    std::string list_name = fck;
    platform::File list = OpenShared(door, list_name, platform::OpenMode::kReadBinary, true);
    const std::vector<std::string> names = ReadBulletinList(list.ReadRest());
    list.Close();
    for (const std::string& name : names) CopyWhenNew(door, name, copied);
  }
  if (copied == 0) {
    Print(door, "\b\b... None Found.\r\n");
  } else {
    Print(door, "\b\b... %i New Bulletin%s Found.\r\n", copied, copied == 1 ? "" : "s");
    LogLine(door, 2, "    %i New Bulletins Bundled.", copied);
  }
}

}  // namespace zeb
