#pragma once
// EngineFiles: the core engine's working folder in the private runtime folder
// (in memory), with its lasting state kept sealed in the data folder: the onion
// key as docs/"onion.key", the relay marks in support/"engine.state" (with an
// ".old" copy) and the read positions also in the vault. The plain key exists
// only around an engine start; Tor's own data stays in docs/"tor", reached
// through a link in the engine folder.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::desktop {

class DesktopVault;

using MarkMap = std::vector<std::pair<std::string, std::string>>;  // name -> base64, in order

class EngineFiles {
 public:
  EngineFiles(std::string docs, std::string support, std::string runtime);

  std::string dir() const { return runtime_ + "/engine"; }
  std::string plainKey() const { return dir() + "/onion.key"; }
  std::string sealedKey() const { return docs_ + "/onion.key"; }
  std::string stateFile() const { return support_ + "/engine.state"; }
  std::string runtimeTmp() const { return runtime_ + "/tmp"; }

  rt::Task<void> prepare(DesktopVault& vault);
  rt::Task<std::string> start(std::function<rt::Task<std::string>(std::string)> startOp);
  void takeKey();
  void sealNewKey();
  void watch(DesktopVault& vault);
  rt::Task<void> keepMarksOff(DesktopVault& vault);
  void keepMarks();
  void detach();
  void destroy();
  void clearMemory();

  bool watching() const { return watch_.active(); }
  const std::optional<std::array<std::uint8_t, 32>>& lastKeyDigest() const { return digest_; }

 private:
  void linkTor();
  rt::Task<void> fromOlderLayout(DesktopVault& vault);
  void engineLeftovers();
  void sealPlainKey();
  bool keepsCopy(const std::string& tmp, const std::vector<std::uint8_t>& key);
  void restoreMarks(DesktopVault& vault);

  std::string docs_, support_, runtime_;
  rt::Timer watch_;
  std::optional<std::array<std::uint8_t, 32>> digest_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~EngineFiles() { *alive_ = false; }
};

// The marks that keepMarksIn collects, and the wider pattern of restoring.
bool keptMarkName(const std::string& name);
bool markName(const std::string& name);
// Seen and heard marks are cut after their last line feed.
std::vector<std::uint8_t> wholeLines(const std::string& name, std::vector<std::uint8_t> bytes);
// The marks state at path (or its ".old"): none when a file exists but neither decodes.
std::optional<MarkMap> readMarkState(const std::string& path);
void writeMarkState(const std::string& path, const MarkMap& marks, const std::string& writer = "new");
// Collects the engine folder's marks into the state file when they changed;
// answers the read positions ("nostr_last_" entries).
MarkMap keepMarksIn(const std::string& engineDir, const std::string& stateFile, const std::string& writer);

}  // namespace velmo::desktop
