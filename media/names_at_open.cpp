#include "media/names_at_open.h"

#include <regex>
#include <utility>
#include <vector>

#include "app/db/chat_files.h"
#include "media/file_names.h"
#include "runtime/files.h"
#include "runtime/not_yet.h"

namespace velmo::media {

namespace {
// The stored path columns, in order.
const std::pair<const char*, const char*> kPathColumns[] = {
    {"messages", "media_path"}, {"messages", "file_path"}, {"file_fetches", "path"},
    {"contacts", "atmosphere"}, {"groups", "atmosphere"},  {"wallpapers", "atmo"},
};
const char* const kTables[] = {"messages", "file_fetches", "contacts", "groups", "wallpapers"};
const char* const kFolders[] = {"media", "wallpapers"};

void cut(const std::string& point) {
  if (namesCutHook()) namesCutHook()(point);
}

// One UPDATE per (table, column): the names come from the fixed list above.
std::string rewriteSql(const char* table, const char* column) {
  return std::string("UPDATE ") + table + " SET " + column + " = replace(" + column + ", ?, ?) WHERE instr(" + column +
         ", ?) > 0";
}
std::string findSql(const char* table, const char* column) {
  return std::string("SELECT 1 FROM ") + table + " WHERE instr(" + column + ", ?) > 0 LIMIT 1";
}

struct Rewrite {
  const char* table;
  const char* column;
  std::string from;
  std::string to;
};

// The file a stored path names (relative, or an old absolute path), only when
// it lies inside one of the container's area folders.
std::optional<std::string> fileOfStored(const std::string& stored, const db::WremContainer& container) {
  return db::chatFileOf(stored, container);
}

// The stored path with its base name replaced.
std::string withLeaf(const std::string& stored, const std::string& leaf) {
  const std::size_t slash = stored.rfind('/');
  return slash == std::string::npos ? leaf : stored.substr(0, slash + 1) + leaf;
}

// Still listed as not yet: only the names at open are served here.
class NamingMediaFiles final : public db::MediaFiles, public rt::NotYet {
 public:
  explicit NamingMediaFiles(std::shared_ptr<db::MediaFiles> rest)
      : rt::NotYet("MediaFiles"), rest_(std::move(rest)) {}
  rt::Task<void> namesAtOpen(db::Executor& ex, const db::WremContainer& container, const std::string& folder) override {
    return mediaNamesAtOpen(ex, container, folder);
  }
  void cancelSend(const std::string& uid) override { rest_->cancelSend(uid); }
  void sendSettled(const std::string& uid) override { rest_->sendSettled(uid); }
  void incomingDone(const std::string& chatKey) override { rest_->incomingDone(chatKey); }

 private:
  std::shared_ptr<db::MediaFiles> rest_;
};
}  // namespace

std::function<void(const std::string&)>& namesCutHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::string oldFolderSuffix(const db::WremContainer& c) {
  return c.ownSuffix != c.folderSuffix() ? c.ownSuffix : std::string();
}

std::optional<std::string> neutralName(const std::string& baseName) {
  static const std::regex kTell("^((?:in_[0-9a-f]{32})|(?:f_[0-9a-z]+))_(.+)$");
  std::smatch m;
  if (!std::regex_match(baseName, m, kTell)) return std::nullopt;
  return m[1].str() + typeLeaf(m[2].str());
}

bool moveFileOnce(const std::string& oldPath, const std::string& newPath) {
  return rt::rawFileAccess([&] {
    const bool oldThere = rt::typeOf(oldPath, false) != rt::EntityType::notFound;
    const bool newThere = rt::typeOf(newPath, false) != rt::EntityType::notFound;
    if (!oldThere) return newThere;
    if (newThere) return false;
    rt::file(oldPath)->rename(newPath);
    return true;
  });
}

void mergeFolder(const std::string& oldFolder, const std::string& newFolder) {
  rt::rawFileAccess([&] {
    if (rt::typeOf(oldFolder, false) != rt::EntityType::directory) return;
    auto target = rt::directory(newFolder);
    if (rt::typeOf(newFolder, false) == rt::EntityType::directory && target->list(false, false).empty()) {
      target->remove(false);
    }
    if (rt::typeOf(newFolder, false) == rt::EntityType::notFound) {
      rt::directory(oldFolder)->rename(newFolder);
      return;
    }
    if (rt::typeOf(newFolder, false) != rt::EntityType::directory) return;  // a file or link in the way stays
    for (const rt::DirEntry& e : rt::directory(oldFolder)->list(false, false)) {
      const std::string to = rt::joinPath(newFolder, rt::baseName(e.path));
      if (e.type == rt::EntityType::directory) {
        mergeFolder(e.path, to);
      } else if (e.type == rt::EntityType::file && rt::typeOf(to, false) == rt::EntityType::notFound) {
        rt::file(e.path)->rename(to);
      }
    }
    auto old = rt::directory(oldFolder);
    if (old->list(false, false).empty()) old->remove(false);
  });
}

rt::Task<std::map<std::string, std::set<std::string>>> columnsOf(db::Executor& ex) {
  std::map<std::string, std::set<std::string>> out;
  for (const char* table : kTables) {
    auto reading = ex.query(std::string("PRAGMA table_info(") + table + ")");
    db::Rows rows = co_await reading;
    auto& cols = out[table];
    for (const db::Row& r : rows) {
      if (auto name = r.textOf("name")) cols.insert(*name);
    }
  }
  co_return out;
}

rt::Task<void> foldersByNumber(db::Executor& ex, const db::WremContainer& container, std::string base) {
  const std::string old = oldFolderSuffix(container);
  if (old.empty()) co_return;
  const std::string now = container.folderSuffix();
  for (const char* folder : kFolders) {
    mergeFolder(rt::joinPath(base, std::string(folder) + old), rt::joinPath(base, std::string(folder) + now));
    cut(std::string("merged ") + folder);
  }
  auto reading = columnsOf(ex);
  const auto columns = co_await reading;
  std::vector<Rewrite> kept;
  for (const char* folder : kFolders) {
    const std::string from = "/" + std::string(folder) + old + "/";
    const std::string to = "/" + std::string(folder) + now + "/";
    for (const auto& [table, column] : kPathColumns) {
      auto it = columns.find(table);
      if (it == columns.end() || !it->second.count(column)) continue;
      auto finding = ex.query(findSql(table, column), {from});
      const db::Rows hit = co_await finding;
      if (!hit.empty()) kept.push_back({table, column, from, to});
    }
  }
  if (kept.empty()) co_return;
  cut("rows found");
  auto writing = ex.database().transaction([&kept](db::Transaction& t) -> rt::Task<void> {
    for (const Rewrite& r : kept) {
      auto step = t.update(rewriteSql(r.table, r.column), {r.from, r.to, r.from});
      co_await step;
    }
    cut("rows rewritten");
  });
  co_await writing;
}

rt::Task<void> neutralLeaves(db::Executor& ex, const db::WremContainer& container) {
  auto reading = ex.query(
      "SELECT media_path, file_path FROM messages WHERE media_path GLOB '*/[if]*_*_*' OR file_path GLOB "
      "'*/[if]*_*_*'");
  const db::Rows rows = co_await reading;
  std::vector<std::string> paths;
  std::set<std::string> seen;
  for (const db::Row& r : rows) {
    for (const char* col : {"media_path", "file_path"}) {
      auto p = r.textOf(col);
      if (!p || seen.count(*p)) continue;
      if (!neutralName(rt::baseName(*p))) continue;
      seen.insert(*p);
      paths.push_back(*p);
    }
  }
  for (std::size_t start = 0; start < paths.size(); start += kLeafBatch) {
    const std::vector<std::string> batch(paths.begin() + start,
                                         paths.begin() + std::min(paths.size(), start + kLeafBatch));
    auto writing = ex.database().transaction([&batch, &container](db::Transaction& t) -> rt::Task<void> {
      for (const std::string& stored : batch) {
        const std::string leaf = *neutralName(rt::baseName(stored));
        const std::string renamed = withLeaf(stored, leaf);
        const auto file = fileOfStored(stored, container);
        if (!file) continue;  // names nothing inside the container's folders: left alone
        const std::string target = rt::joinPath(rt::dirName(*file), leaf);
        if (!moveFileOnce(*file, target)) continue;
        cut("leaf moved");
        auto media = t.update("UPDATE messages SET media_path = ? WHERE media_path = ?", {renamed, stored});
        co_await media;
        auto filePath = t.update("UPDATE messages SET file_path = ? WHERE file_path = ?", {renamed, stored});
        co_await filePath;
      }
    });
    co_await writing;
    cut("batch written");
  }
}

rt::Task<void> mediaNamesAtOpen(db::Executor& ex, const db::WremContainer& container, std::string base) {
  auto folders = foldersByNumber(ex, container, base);
  co_await folders;
  auto leaves = neutralLeaves(ex, container);
  co_await leaves;
}

std::shared_ptr<db::MediaFiles> namingMediaFiles(std::shared_ptr<db::MediaFiles> rest) {
  return std::make_shared<NamingMediaFiles>(rest ? std::move(rest) : db::notYetMediaFiles());
}

}  // namespace velmo::media
