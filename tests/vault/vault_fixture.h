#pragma once
// A temporary data folder (with "docs" as the documents folder), in-memory
// secure storage and preferences, a virtual clock and a note sink for the vault
// and lock tests, plus small file helpers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/db/common.h"
#include "app/db/container.h"
#include "app/db/wrem_db.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "runtime/worker.h"
#include "vault/shredder.h"

namespace velmo::vault::test {

#ifdef VELMO_TEST_HOOKS
// The tests of this program are not about the key derivation: the files they
// make take its lowest cost (set once, before any test opens a file).
inline const bool kCheapKeyDerivation = [] {
  db::setKeyDerivationRoundsForTesting(1);
  return true;
}();
#endif

namespace fs = std::filesystem;
using db::WremContainer;

template <class T>
auto run(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(60));
}

template <class T>
std::string errorOf(const rt::Task<T>& t) {
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(60));
  if (!t.failed()) return "";
  return db::errorMessage(t.error());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}
inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
inline bool present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
// Sets a path's modification time (ms since the epoch), links not followed.
inline void setModified(const std::string& path, std::int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = ms / 1000;
  times[0].tv_nsec = (ms % 1000) * 1'000'000;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velmo-vault-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::remove_all(root_);
    fs::create_directories(root_ / "docs");
    docs_ = (root_ / "docs").string();
    db::setDocumentsDir(docs_);
    db::setDesktopNaming(true);
    store_ = std::make_shared<rt::MemorySecureStorage>();
    rt::installSecureStorage(store_);
    prefs_ = std::make_shared<rt::MemoryPreferencesStore>();
    rt::Preferences::installStore(prefs_);
    clearShredRootsForTesting();
    db::setNoteSink([this](const std::string& l) { notes_.push_back(l); });
  }
  void TearDown() override {
    for (auto& d : dbs_) {
      auto t = d->close();
      rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(10));
    }
    dbs_.clear();
    rt::waitWorkersIdle(std::chrono::seconds(10));
    db::setNoteSink(nullptr);
    clearShredRootsForTesting();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string doc(const std::string& rel) const { return docs_ + "/" + rel; }
  std::string item(const std::string& key) {
    auto v = run(store_->read(key));
    return v ? std::string(v->view()) : std::string("<none>");
  }
  void putItem(const std::string& key, const std::string& value) {
    run(store_->write(key, rt::SecureString(value)));
  }
  bool hasNote(const std::string& part) const {
    for (const auto& n : notes_) {
      if (n.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // A database with a handed raw key (a vault container), opened.
  std::shared_ptr<db::WremDb> keyedDb(const db::WremContainer& c, char key = 'a') {
    auto d = db::WremDb::withKey(c, rt::SecureString(std::string(64, key)));
    dbs_.push_back(d);
    run(d->open());
    return d;
  }

  rt::ScopedVirtualClock clock_;
  fs::path root_;
  std::string docs_;
  std::shared_ptr<rt::MemorySecureStorage> store_;
  std::shared_ptr<rt::MemoryPreferencesStore> prefs_;
  std::vector<std::shared_ptr<db::WremDb>> dbs_;
  std::vector<std::string> notes_;
};

}  // namespace velmo::vault::test
