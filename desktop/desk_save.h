#pragma once
// DesktopSave: saving a copy of a file (or of bytes) where the user chooses in
// the save dialog. The copy goes to a temporary beside the target, its length
// is checked, and only then it takes the target's name, so a target is written
// whole or not at all. One save runs at a time; it can be asked about and
// stopped between blocks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/codec.h"
#include "runtime/task.h"

namespace velmo::desktop {

class DesktopSave {
 public:
  using Dialog = std::function<rt::Task<std::optional<std::string>>(std::string suggestedName)>;
  using Writer = std::function<rt::Task<bool>(std::string path)>;

  static constexpr std::int64_t kBlock = 1'048'576;

  DesktopSave();

  // Asks where to save; the platform's save dialog unless replaced.
  Dialog dialog;

  // {"state": "saved", "where": folder name} / "cancelled" / "failed" / "full".
  rt::Task<codec::Value> save(std::string source, std::string name);
  // "saved", "kept" (cancelled) or "failed".
  rt::Task<std::string> saveAs(std::string source, std::string name);
  rt::Task<std::string> saveBytes(std::vector<std::uint8_t> bytes, std::string name);
  rt::Task<std::string> saveWith(std::string name, Writer writer);
  rt::Task<std::optional<std::string>> pickTo(std::string name);
  // "saved", "failed" or "full".
  rt::Task<std::string> writeTo(std::string target, Writer writer);
  bool cancel();
  codec::Value state() const;

  const std::string& stage() const { return stage_; }
  std::int64_t copied() const { return copied_; }

 private:
  std::string stage_ = "idle";
  std::int64_t copied_ = 0;
  bool stopAsked_ = false;
};

// The process's saver.
DesktopSave& deskSaver();

// A name for the temporary beside target that no file holds yet: target +
// ".part", else target + "." + random letters + ".part".
std::string freePartPath(const std::string& target);
// Whether an error is a file-system or sealed-file error of a full disk.
bool isDiskFull(std::exception_ptr error);

}  // namespace velmo::desktop
