#pragma once
// The fixed description of a data container as the database core needs it: its
// id, its database file, where its key lives, and its folders.
#include <string>
#include <string_view>

#include "runtime/secure.h"

namespace velmo::db {

struct WremContainer {
  std::string id;        // 32 digits
  std::string fileName;  // "wrem.db"
  std::string keyItem;   // secure-storage item, empty when none
  bool rawKey = false;
  bool handedKey = false;
  std::string ownSuffix;  // "", "_d", "_v", "_dv"

  static const WremContainer& everyday();
  static const WremContainer& quiet();
  static const WremContainer& vault();
  static const WremContainer& decoyVault();
  // The vault container that extends a primary one (everyday → vault, quiet → decoy vault).
  static const WremContainer& vaultOf(const WremContainer& primary);

  bool hasKeyItem() const { return !keyItem.empty(); }
  // The database file name used here ("k2.db", "k3.db", "k4.db" on the desktop).
  std::string dbFile() const;
  std::string dbPath() const;
  std::string folderSuffix() const;
  std::string suffix() const;
  std::string chatKey(std::string_view chatId) const;
  // The folder kind + suffix under the documents folder (a path only).
  std::string folder(std::string_view kind) const;
  // The same folder, made (with its parents) through the file layer when missing.
  std::string madeFolder(std::string_view kind) const;
  std::string mediaDir() const { return folder("media"); }
  // A new database key: 64 lower-case hex digits, as x'…' for a raw-key container.
  rt::SecureString newKey() const;
  bool operator==(const WremContainer& o) const { return id == o.id; }
};

// The application's documents folder (set at start; tests set a temporary one).
void setDocumentsDir(std::string dir);
const std::string& documentsDir();
// Whether the program runs as the desktop program (file and folder naming).
void setDesktopNaming(bool on);
bool desktopNaming();

}  // namespace velmo::db
