#pragma once
// A temporary documents folder, an in-memory secure store and a virtual clock
// for the database tests, plus helpers that wait for tasks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/db/common.h"
#include "app/db/container.h"
#include "app/db/ports.h"
#include "app/db/shredding.h"
#include "app/db/sql.h"
#include "app/db/wrem_db.h"
#include "tests/app/db/fake_ports.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/stores.h"

namespace velmo::db::test {

#ifdef VELMO_TEST_HOOKS
// The tests of this program are not about the key derivation: the files they
// make take its lowest cost (set once, before any test opens a file).
inline const bool kCheapKeyDerivation = [] {
  setKeyDerivationRoundsForTesting(1);
  return true;
}();
#endif

template <class T>
auto run(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(60));
}

inline std::string errorOf(const rt::Task<void>& t) {
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(60));
  if (!t.failed()) return "";
  return errorMessage(t.error());
}
template <class T>
std::string errorOf(const rt::Task<T>& t) {
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(60));
  if (!t.failed()) return "";
  return errorMessage(t.error());
}

// A raw key of 64 hex digits for the vault containers.
inline rt::SecureString rawHex(char c = 'a') { return rt::SecureString(std::string(64, c)); }

// Stands in for the vault layer's shredder: records every path it is handed
// and removes the file and its ".blur" companion (a link itself, never its
// target), for the tests to read.
class RecordingShredder final : public FileShredder {
 public:
  std::vector<std::string> paths;
  Task<void> shred(std::string path) override {
    paths.push_back(path);
    auto plain = rt::plainFileSystem();
    for (const std::string& p : {path + ".blur", path}) {
      const auto t = plain->typeOf(p, false);
      if (t == rt::EntityType::file || t == rt::EntityType::link) plain->file(p)->remove();
    }
    return rt::ready();
  }
};

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shredder_ = std::make_shared<RecordingShredder>();
    withPorts([this](DataPorts& p) { p.shredder = shredder_; });
    dir_ = std::filesystem::temp_directory_path() /
           ("velmo-db-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setDocumentsDir(dir_.string());
    store_ = std::make_shared<rt::MemorySecureStorage>();
    rt::installSecureStorage(store_);
    setNoteSink([this](const std::string& l) { notes_.push_back(l); });
  }
  void TearDown() override {
    for (auto& d : dbs_) {
      auto t = d->close();
      rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(10));
    }
    dbs_.clear();
    setNoteSink(nullptr);
    bindPorts({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Binds the ports in force with the edit made (a fake in place of a stand-in).
  template <class Edit>
  void withPorts(Edit edit) {
    DataPorts p = ports();
    edit(p);
    bindPorts(std::move(p));
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  // A vault-style database with a handed raw key (fast to open: no key derivation).
  std::shared_ptr<WremDb> vaultDb(const WremContainer& c = WremContainer::vault(), char key = 'a') {
    auto d = WremDb::withKey(c, rawHex(key));
    dbs_.push_back(d);
    return d;
  }
  // A database of the container made from a copy of a newly created one: the
  // schema is created once per program, not once per test.
  std::shared_ptr<WremDb> freshDb(const WremContainer& c, char key = 'a') {
    auto& made = madeFiles()[c.id + key];
    const std::string target = c.dbPath();
    if (made.empty()) {
      auto d = WremDb::withKey(c, rawHex(key));
      run(d->open());
      run(d->close());
      made = (std::filesystem::temp_directory_path() /
              ("velmo-rows-" + std::to_string(::getpid()) + "-" + c.id + key + ".db"))
                 .string();
      std::filesystem::copy_file(target, made, std::filesystem::copy_options::overwrite_existing);
    } else {
      std::filesystem::copy_file(made, target, std::filesystem::copy_options::overwrite_existing);
    }
    return vaultDb(c, key);
  }
  struct MadeFiles : std::map<std::string, std::string> {
    ~MadeFiles() {
      std::error_code ec;
      for (auto& [k, f] : *this) std::filesystem::remove(f, ec);
    }
  };
  static MadeFiles& madeFiles() {
    static MadeFiles m;
    return m;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  rt::ScopedVirtualClock clock_;
  std::filesystem::path dir_;
  std::shared_ptr<rt::MemorySecureStorage> store_;
  std::vector<std::shared_ptr<WremDb>> dbs_;
  std::vector<std::string> notes_;
  std::shared_ptr<RecordingShredder> shredder_;
};

}  // namespace velmo::db::test
