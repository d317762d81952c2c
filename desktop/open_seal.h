#pragma once
// Opening the sealed layer once the vault is open: the common key from the vault
// (made at first use and stored before any use), the area map and the sealed
// file layer installed as the process's, the desktop-mode hooks, the container
// media keys that follow each container database's opens and closes, the
// once-only sweeps of plain files, the placeholders of the hidden containers,
// and the engine's files.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::desktop {

class DesktopHost;
class DesktopPaths;
class DesktopVault;
class EngineFiles;
class SealedAreas;
class SealedIO;

// The fixed 12-byte label of media key derivation.
inline constexpr const char* kMediaLabel = "velmo.media1";

rt::Task<rt::SecureBytes> filesKeyFrom(DesktopVault& vault);
rt::SecureBytes mediaKeyOf(std::string_view dbKey, std::string_view containerId);
std::string sweptEntry(const std::string& area);
rt::Task<void> sweepArea(std::shared_ptr<SealedAreas> areas, DesktopVault& vault, std::string area,
                         std::vector<std::string> folders);

// The media keys of open container databases, reference-counted per container.
class ContainerKeys {
 public:
  explicit ContainerKeys(std::shared_ptr<SealedAreas> areas) : areas_(std::move(areas)) {}
  std::function<void(const std::string& suffix)> onOpened;

  void opened(const std::string& id, const std::string& suffix, std::string_view keyText);
  void closed(const std::string& id, const std::optional<std::string>& suffix);
  void closeAll();
  int count(const std::string& id) const;

 private:
  std::shared_ptr<SealedAreas> areas_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::string> suffixes_;
};

// What the opened layer holds for the rest of the process.
struct SealState {
  std::shared_ptr<SealedAreas> areas;
  std::shared_ptr<SealedIO> io;
  std::shared_ptr<ContainerKeys> keys;
  std::shared_ptr<EngineFiles> engine;
  std::vector<rt::Task<void>> sweeps;  // started, not waited for
};

// Opens the layer; fails with the error of the step that failed.
rt::Task<std::shared_ptr<SealState>> openSeal(DesktopHost& host, const DesktopPaths& paths, std::string dataDir,
                                              std::optional<std::string> runtimeDir, DesktopVault& vault);
// The state of the opened layer (none before).
std::shared_ptr<SealState> sealState();

}  // namespace velmo::desktop
