// The receiving half of media in slices: slices held as rows in any order and
// repeated join into the same file in the container's media folder; a changed
// count starts over; a missing or unreadable slice leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "media/slice_join.h"
#include "runtime/encoding.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::media {
namespace {

namespace fs = std::filesystem;
using db::test::errorOf;
using db::test::run;

std::vector<std::uint8_t> bytesFor(std::int64_t length) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(length));
  for (std::int64_t i = 0; i < length; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13 + i / 97);
  return b;
}

std::vector<std::string> slicesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += 12'288) {
    const std::size_t n = std::min<std::size_t>(12'288, bytes.size() - at);
    out.push_back(rt::toBase64(std::span<const std::uint8_t>(bytes.data() + at, n)));
  }
  return out;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class SliceJoin : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    d_ = freshDb(db::WremContainer::vault());
    run(d_->open());
  }
  std::shared_ptr<db::WremDb> d_;
};

TEST_F(SliceJoin, AnyOrderAndRepeatsGiveTheSameFile) {
  const auto bytes = bytesFor(5 * 12'288 + 77);
  const auto slices = slicesOf(bytes);
  const auto total = static_cast<std::int64_t>(slices.size());
  struct Order {
    const char* name;
    std::vector<std::int64_t> indexes;
  };
  for (const Order& o : {Order{"in order", {0, 1, 2, 3, 4, 5}}, Order{"reversed", {5, 4, 3, 2, 1, 0}},
                         Order{"with repeats", {3, 3, 0, 5, 1, 1, 4, 2, 0}}}) {
    SCOPED_TRACE(o.name);
    const std::string id = std::string("media-") + o.name;
    std::int64_t held = 0;
    for (auto i : o.indexes) {
      held = run(d_->putMediaChunk(id, i, slices[static_cast<std::size_t>(i)], total, std::nullopt,
                                   std::string_view("peer"), std::nullopt));
    }
    EXPECT_EQ(held, total) << "a repeated slice does not raise the count";
    const std::string path = run(joinHeldSlices(d_, id, total, std::string("Report.Final.PDF")));
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("in_[0-9a-f]{32}\\.pdf")));
    EXPECT_EQ(fs::path(path).parent_path().string(), db::WremContainer::vault().mediaDir());
    EXPECT_EQ(fileBytes(path), bytes);
  }
}

TEST_F(SliceJoin, AChangedCountStartsOver) {
  const auto slices = slicesOf(bytesFor(3 * 12'288));
  run(d_->putMediaChunk("m", 0, slices[0], 4, std::nullopt, std::string_view("peer"), std::nullopt));
  run(d_->putMediaChunk("m", 1, slices[1], 4, std::nullopt, std::string_view("peer"), std::nullopt));
  const std::int64_t held =
      run(d_->putMediaChunk("m", 2, slices[2], 3, std::nullopt, std::string_view("peer"), std::nullopt));
  EXPECT_EQ(held, 1);
  EXPECT_EQ(run(d_->heldSlices("m")), (std::set<std::int64_t>{2}));
}

TEST_F(SliceJoin, AFailedJoinLeavesNoFile) {
  const auto slices = slicesOf(bytesFor(3 * 12'288));
  struct Case {
    const char* name;
    std::map<std::int64_t, std::string> held;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a slice missing", {{0, slices[0]}, {2, slices[2]}}, "slice 1 missing"},
      {"a slice that is not base64", {{0, slices[0]}, {1, "***"}, {2, slices[2]}}, "slice 1 unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("joined.bin");
    auto held = c.held;
    auto t = saveSlices(file, 3, [held](std::int64_t i) {
      auto it = held.find(i);
      return rt::ready(it == held.end() ? std::optional<std::string>() : std::optional<std::string>(it->second));
    });
    EXPECT_NE(errorOf(t).find(c.error), std::string::npos) << errorOf(t);
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(SliceJoin, ReceivedNames) {
  const auto c = db::WremContainer::vault();
  const std::regex picture("in_[0-9a-f]{32}\\.jpg");
  EXPECT_TRUE(std::regex_match(fs::path(receivedImageFor(c)).filename().string(), picture));
  EXPECT_TRUE(fs::is_directory(c.mediaDir()));
  EXPECT_NE(freshLeaf(), freshLeaf());
  struct Name {
    std::string given, suffix;
  };
  for (const Name& n : {Name{"a.TXT", ".txt"}, Name{"archive.tar.gz", ".gz"}, Name{"noext", ""},
                        Name{"weird.toolongext", ""}}) {
    const std::string leaf = fs::path(receivedFileFor(n.given, c)).filename().string();
    EXPECT_EQ(leaf.substr(35), n.suffix) << n.given;
  }
}

}  // namespace
}  // namespace velmo::media
