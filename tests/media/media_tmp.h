#pragma once
// A private folder for the media tests: a temporary folder (mode 0700) that
// the shredder may work in and that the media layer takes as the platform's,
// a "media" folder beside it, and small file helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/clean_copies.h"
#include "runtime/task.h"
#include "vault/shredder.h"

namespace velmo::media::test {

namespace fs = std::filesystem;

class MediaTmp : public ::testing::Test {
 public:
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 protected:
  void SetUp() override {
    static int n = 0;
    root_ = fs::temp_directory_path() / ("velmo-mediatmp-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "media");
    ::chmod((root_ / "tmp").c_str(), 0700);
    vault::addShredRoot(root_.string());
    mediaTemporaryFolder() = [t = tmp()] { return rt::ready(t); };
  }
  void TearDown() override {
    mediaTemporaryFolder() = nullptr;
    vault::clearShredRootsForTesting();
    fs::remove_all(root_);
  }
  std::string tmp() const { return (root_ / "tmp").string(); }
  std::string media() const { return (root_ / "media").string(); }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  std::string put(const std::string& rel, const std::string& bytes) const {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }
  // Every file left below a folder (relative names).
  static std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (!e.is_directory()) out.push_back(fs::relative(e.path(), folder).string());
    return out;
  }
  // The folders left inside save_clean.
  std::vector<std::string> workFolders() const {
    std::vector<std::string> out;
    const fs::path sc = root_ / "tmp" / "save_clean";
    if (!fs::exists(sc)) return out;
    for (const auto& e : fs::directory_iterator(sc)) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path root_;
};

}  // namespace velmo::media::test
