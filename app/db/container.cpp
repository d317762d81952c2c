#include "app/db/container.h"

#include "runtime/encoding.h"
#include "runtime/files.h"

namespace velmo::db {
namespace {
std::string& docs() {
  static std::string d = ".";
  return d;
}
bool& desk() {
  static bool b = true;
  return b;
}
}  // namespace

void setDocumentsDir(std::string dir) { docs() = std::move(dir); }
const std::string& documentsDir() { return docs(); }
void setDesktopNaming(bool on) { desk() = on; }
bool desktopNaming() { return desk(); }

const WremContainer& WremContainer::everyday() {
  static const WremContainer c{"00000000000000000000000000000001", "wrem.db", "wrem.db.passphrase", false, false, ""};
  return c;
}
const WremContainer& WremContainer::quiet() {
  static const WremContainer c{"00000000000000000000000000000002", "wrem_d.db", "wrem.d.key", true, false, "_d"};
  return c;
}
const WremContainer& WremContainer::vault() {
  static const WremContainer c{"00000000000000000000000000000003", "wrem_v.db", "", true, true, "_v"};
  return c;
}
const WremContainer& WremContainer::decoyVault() {
  static const WremContainer c{"00000000000000000000000000000004", "wrem_dv.db", "", true, true, "_dv"};
  return c;
}
const WremContainer& WremContainer::vaultOf(const WremContainer& primary) {
  return primary.id == quiet().id || primary.id == decoyVault().id ? decoyVault() : vault();
}

std::string WremContainer::dbFile() const {
  if (desktopNaming() && !id.empty()) {
    char last = id.back();
    if (last == '2' || last == '3' || last == '4') return std::string("k") + last + ".db";
  }
  return fileName;
}

std::string WremContainer::dbPath() const { return rt::joinPath(documentsDir(), dbFile()); }

std::string WremContainer::folderSuffix() const {
  if (!id.empty()) {
    char last = id.back();
    if (last == '2' || last == '3' || last == '4') return std::string("_k") + last;
  }
  return ownSuffix;
}

std::string WremContainer::suffix() const { return desktopNaming() ? folderSuffix() : ownSuffix; }

std::string WremContainer::chatKey(std::string_view chatId) const { return id + "|" + std::string(chatId); }

std::string WremContainer::folder(std::string_view kind) const {
  return rt::joinPath(documentsDir(), std::string(kind) + folderSuffix());
}

std::string WremContainer::madeFolder(std::string_view kind) const {
  const std::string path = folder(kind);
  rt::directory(path)->create(true);
  return path;
}

rt::SecureString WremContainer::newKey() const {
  auto raw = rt::randomSecret(32);
  std::string hex = raw.hex();
  rt::SecureString out;
  if (rawKey) out.append("x'");
  out.append(hex);
  if (rawKey) out.append("'");
  rt::secureZero(hex);
  return out;
}

}  // namespace velmo::db
