// The neutral media names at database open, on a seeded database and folder
// tree that hold old names: the folder merge, the row rewrite, the leaf cut in
// batches, and a stop at every cut point finished by the next open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/names_at_open.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::media {
namespace {

namespace fs = std::filesystem;
using db::test::run;

const std::string kHex = "0123456789abcdef0123456789abcdef";

struct StopAt {
  std::string point;
};

class NamesAtOpenTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    withPorts([](db::DataPorts& p) { p.media = namingMediaFiles(nullptr); });
  }
  void TearDown() override {
    namesCutHook() = nullptr;
    DbTest::TearDown();
  }
  std::string docs() const { return dir_.string(); }
  void put(const std::string& rel, const std::string& text = "bytes") {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  bool has(const std::string& rel) const { return fs::exists(dir_ / rel); }
  std::string read(const std::string& rel) const {
    std::ifstream in(dir_ / rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A vault database with the rows given (media_path, file_path), closed again.
  void seeded(const std::vector<std::pair<std::string, std::string>>& rows) {
    auto d = freshDb(db::WremContainer::vault());
    db::Db conn = open();
    int i = 0;
    std::vector<db::Stmt> inserts;
    for (const auto& [media, file] : rows) {
      inserts.push_back({"INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, media_path, file_path) "
                         "VALUES ('p', 'in', '', 1, ?, ?, ?)",
                         {"u" + std::to_string(i++), media.empty() ? db::Value() : db::Value(media),
                          file.empty() ? db::Value() : db::Value(file)}});
    }
    if (!inserts.empty()) run(conn->batch(std::move(inserts)));
    run(d->close());
  }
  // Opens the database anew (each open runs the names at open).
  db::Db open() {
    if (cur_) run(cur_->close());
    cur_ = vaultDb();
    return run(cur_->open());
  }
  std::vector<std::string> column(const char* col) {
    db::Db conn = run(cur_->open());
    auto rows = run(conn->query(std::string("SELECT ") + col + " FROM messages ORDER BY id"));
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.textOf(col).value_or(""));
    return out;
  }
  std::shared_ptr<db::WremDb> cur_;
};

TEST_F(NamesAtOpenTest, FoldersMergeAndRowsFollow) {
  const std::string oldAbs = docs() + "/media_v/a.jpg";
  seeded({{oldAbs, "x/media_vx/y.jpg"}, {"media/b.jpg", docs() + "/media_v/sub/c.txt"}});
  put("media_v/a.jpg", "old a");
  put("media_v/dup.jpg", "old dup");
  put("media_v/sub/c.txt");
  put("media_k3/dup.jpg", "new dup");
  put("wallpapers_v/wp.jpg");
  open();
  // Entries missing in media_k3 moved; the collision stays in media_v.
  EXPECT_EQ(read("media_k3/a.jpg"), "old a");
  EXPECT_TRUE(has("media_k3/sub/c.txt"));
  EXPECT_EQ(read("media_k3/dup.jpg"), "new dup");
  EXPECT_EQ(read("media_v/dup.jpg"), "old dup");
  EXPECT_FALSE(has("media_v/sub"));
  // A whole folder moves when the new one is missing.
  EXPECT_TRUE(has("wallpapers_k3/wp.jpg"));
  EXPECT_FALSE(has("wallpapers_v"));
  // Only a folder name between slashes is rewritten.
  EXPECT_EQ(column("media_path"), (std::vector<std::string>{docs() + "/media_k3/a.jpg", "media/b.jpg"}));
  EXPECT_EQ(column("file_path"), (std::vector<std::string>{"x/media_vx/y.jpg", docs() + "/media_k3/sub/c.txt"}));

  // Once the collision is gone, the next open empties and removes media_v.
  fs::remove(dir_ / "media_k3/dup.jpg");
  open();
  EXPECT_EQ(read("media_k3/dup.jpg"), "old dup");
  EXPECT_FALSE(has("media_v"));
}

TEST_F(NamesAtOpenTest, EverydayContainerMovesNoFolder) {
  seeded({});
  db::Db conn = open();
  put("media_v/keep.jpg");
  put("media_d/keep.jpg");
  run(foldersByNumber(*conn, db::WremContainer::everyday(), docs()));
  EXPECT_TRUE(has("media_v/keep.jpg"));
  EXPECT_TRUE(has("media_d/keep.jpg"));
  EXPECT_FALSE(has("media_k3"));
  EXPECT_EQ(oldFolderSuffix(db::WremContainer::everyday()), "");
  EXPECT_EQ(oldFolderSuffix(db::WremContainer::quiet()), "_d");
  EXPECT_EQ(oldFolderSuffix(db::WremContainer::decoyVault()), "_dv");
}

TEST_F(NamesAtOpenTest, LeavesAreCutToNeutralNames) {
  struct Case {
    std::string leaf;
    std::optional<std::string> neutral;
  };
  const Case cases[] = {
      {"in_" + kHex + "_Holiday Photo.JPG", "in_" + kHex + ".jpg"},
      {"f_7a_report", "f_7a"},
      {"f_7a_report.tar.gz", "f_7a.gz"},
      {"in_0123456789ABCDEF0123456789ABCDEF_x.jpg", std::nullopt},
      {"in_" + kHex + ".jpg", std::nullopt},
      {"f_7A_x.jpg", std::nullopt},
      {"f__x.jpg", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(neutralName(c.leaf), c.neutral) << c.leaf;

  const std::string holiday = "in_" + kHex + "_Holiday Photo.JPG";
  const std::string upper = "in_0123456789ABCDEF0123456789ABCDEF_x.jpg";
  const std::string taken = "f_9_taken.pdf";
  seeded({{"media/" + holiday, ""}, {"", "media/f_7a_report"}, {"media/" + upper, ""},
                   {"media/" + taken, "media/" + taken}});
  put("media_k3/" + holiday);
  put("media_k3/f_7a_report");
  put("media_k3/" + upper);
  put("media_k3/" + taken, "mine");
  put("media_k3/f_9.pdf", "another file");
  open();
  EXPECT_TRUE(has("media_k3/in_" + kHex + ".jpg"));
  EXPECT_TRUE(has("media_k3/f_7a"));
  EXPECT_TRUE(has("media_k3/" + upper));
  // The neutral name belongs to another file: neither file nor row changes.
  EXPECT_EQ(read("media_k3/" + taken), "mine");
  EXPECT_EQ(read("media_k3/f_9.pdf"), "another file");
  EXPECT_EQ(column("media_path"), (std::vector<std::string>{"media/in_" + kHex + ".jpg", "", "media/" + upper,
                                                                "media/" + taken}));
  EXPECT_EQ(column("file_path"), (std::vector<std::string>{"", "media/f_7a", "", "media/" + taken}));
}

TEST_F(NamesAtOpenTest, TwoHundredFiftyPathsInThreeTransactions) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 250; ++i) {
    const std::string leaf = "f_" + std::to_string(i) + "_n.txt";
    rows.push_back({"media/" + leaf, ""});
    put("media_k3/" + leaf);
  }
  seeded(rows);
  int batches = 0;
  namesCutHook() = [&](const std::string& p) { batches += p == "batch written"; };
  open();
  EXPECT_EQ(batches, 3);
  const auto paths = column("media_path");
  EXPECT_EQ(paths.front(), "media/f_0.txt");
  EXPECT_EQ(paths.back(), "media/f_249.txt");
  EXPECT_TRUE(has("media_k3/f_249.txt"));
}

// A stop at every cut point, then a new open finishes the work and one more
// open changes nothing.
TEST_F(NamesAtOpenTest, AStopAtEachCutPointIsFinishedByTheNextOpen) {
  for (const char* point : {"merged media", "merged wallpapers", "rows found", "rows rewritten", "leaf moved",
                            "batch written"}) {
    SCOPED_TRACE(point);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string leaf = "in_" + kHex + "_Holiday.JPG";
    seeded({{docs() + "/media_v/" + leaf, ""}, {"media/f_1_a.txt", docs() + "/wallpapers_v/w.jpg"}});
    put("media_v/" + leaf, "holiday");
    put("media_k3/f_1_a.txt", "a");
    put("wallpapers_v/w.jpg");
    int stops = 0;
    namesCutHook() = [&, p = std::string(point)](const std::string& at) {
      if (at == p && stops++ == 0) throw std::runtime_error("stopped at " + at);
    };
    open();  // the open goes on; the names wait
    EXPECT_EQ(stops, 1);
    open();
    const std::vector<std::string> media = {docs() + "/media_k3/in_" + kHex + ".jpg", "media/f_1.txt"};
    const std::vector<std::string> files = {"", docs() + "/wallpapers_k3/w.jpg"};
    EXPECT_EQ(column("media_path"), media);
    EXPECT_EQ(column("file_path"), files);
    EXPECT_EQ(read("media_k3/in_" + kHex + ".jpg"), "holiday");
    EXPECT_TRUE(has("media_k3/f_1.txt"));
    EXPECT_TRUE(has("wallpapers_k3/w.jpg"));
    EXPECT_FALSE(has("media_v"));
    EXPECT_FALSE(has("wallpapers_v"));
    open();
    EXPECT_EQ(column("media_path"), media);
    EXPECT_EQ(column("file_path"), files);
    namesCutHook() = nullptr;
    run(cur_->close());
    cur_ = nullptr;
  }
}

}  // namespace
}  // namespace velmo::media
