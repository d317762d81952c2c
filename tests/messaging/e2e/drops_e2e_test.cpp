// Large files end to end, between two core peers on the e2e label's private
// Tor network: A offers B files through its own file service and B fetches
// them over the private network. A photo comes at once; a file waits under a
// "never" rule until B asks for it, and B killed halfway goes on from its part
// file after its restart; both arrive byte for byte. A file taken back before
// B fetched it leaves neither its row nor its fetch at B.
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "two_peers.h"

namespace velmo::e2e {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// The size of a file, or -1 when there is none.
std::int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

class Drops : public TwoCorePeers {
 protected:
  // The SHA-256 and length of a file's plain view at the peer (the chats' files are sealed), or null.
  static json sumAt(CorePeer& peer, const std::string& path) {
    peer.tell({{"do", "fileSum"}, {"path", path}});
    const json got = peer.awaitKey("fileSum", kCallLimit);
    return got.contains("fileSum") ? got["fileSum"] : json();
  }

  // The file at B holds what A's holds, byte for byte.
  void expectSame(const std::string& atA, const std::string& atB, const char* what) {
    const json a = sumAt(this->a(), atA);
    ASSERT_TRUE(a.is_object()) << what << " is not at A: " << atA;
    EXPECT_EQ(sumAt(this->b(), atB), a) << what << " differs";
  }

  static json dropOf(CorePeer& peer, const std::string& uid) {
    peer.tell({{"do", "dropOf"}, {"uid", uid}});
    const json got = peer.awaitKey("dropOf", kCallLimit);
    return got.contains("dropOf") ? got["dropOf"] : json();
  }

  // Asks again, half a second apart, until the uid's state at the peer is as wanted.
  static json awaitDrop(CorePeer& peer, const std::string& uid, const std::function<bool(const json&)>& wanted,
                        std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    json last;
    while (std::chrono::steady_clock::now() < until) {
      last = dropOf(peer, uid);
      if (last.is_object() && wanted(last)) return last;
      peer.readFor(500ms);
    }
    ADD_FAILURE() << peer.name() << ": " << uid << " last seen as " << last.dump() << peer.traceTail();
    return json();
  }

  // A's send of a file (or picture) of that size; its uid and path, once it went.
  std::pair<std::string, std::string> sendFile(const std::string& name, std::int64_t bytes, bool picture) {
    a().tell({{"do", "sendFile"}, {"peer", idB()}, {"name", name}, {"bytes", bytes}, {"picture", picture}});
    const json done = a().awaitKey("sendFile", kSendLimit);
    const json& s = done.contains("sendFile") ? done["sendFile"] : done;
    EXPECT_EQ(s.value("sent", false), true) << done.dump() << a().traceTail();
    return {s.value("uid", ""), s.value("path", "")};
  }

  void rule(CorePeer& peer, const std::string& kind, const std::string& rule) {
    peer.tell({{"do", "autoGet"}, {"kind", kind}, {"rule", rule}});
    ASSERT_EQ(peer.awaitKey("autoGet", kCallLimit).value("autoGet", ""), rule);
  }

  // A learns that B takes drops from a text of B's (each sealed frame carries its words).
  void aKnowsBTakesDrops() {
    const std::string uid = sendText(b(), idA(), "the words of my program");
    const json row = awaitRow(a(), idB(), uid, [](const json&) { return true; }, kFileLimit);
    ASSERT_TRUE(row.is_object()) << "A never filed B's text";
  }

  static bool waits(const json& d) { return d["fetch"].is_object() && d["fetch"].value("state", -1) == 4; }
  static bool fetched(const json& d, const char* col) {
    return d["fetch"].is_null() && d[col].is_string() && sizeOf(d[col].get<std::string>()) > 0;
  }
};

TEST_F(Drops, APhotoComesAtOnceAFileWaitsUntilAskedAndAKilledFetchGoesOnFromItsPart) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  ASSERT_NO_FATAL_FAILURE(aKnowsBTakesDrops());
  ASSERT_NO_FATAL_FAILURE(rule(b(), "file", "never"));

  const auto [photo, photoPath] = sendFile("photo", 4 * kMiB, true);
  const auto [file, filePath] = sendFile("report.bin", 30 * kMiB, false);
  ASSERT_FALSE(photo.empty());
  ASSERT_FALSE(file.empty());

  // The photo is fetched and filed with no tap, byte for byte as A holds it (cleaned).
  const json gotPhoto = awaitDrop(b(), photo, [](const json& d) { return fetched(d, "mediaPath"); }, kFileLimit);
  ASSERT_TRUE(gotPhoto.is_object());
  expectSame(photoPath, gotPhoto["mediaPath"].get<std::string>(), "the photo");

  // The file's message is shown and the file waits, with nothing fetched.
  const json waiting = awaitDrop(b(), file, waits, kFileLimit);
  ASSERT_TRUE(waiting.is_object());
  EXPECT_TRUE(waiting["row"].get<bool>());
  // Its row names the place the file will have, where nothing is yet.
  ASSERT_TRUE(waiting["filePath"].is_string()) << waiting.dump();
  EXPECT_TRUE(sumAt(b(), waiting["filePath"].get<std::string>()).is_null()) << waiting.dump();
  EXPECT_EQ(waiting["fetch"].value("size", std::int64_t(0)), 30 * kMiB);
  const std::string part = waiting["fetch"].value("path", "") + ".part";
  b().readFor(kQuietSpan);
  EXPECT_TRUE(waits(dropOf(b(), file))) << "the never rule let the file come";
  EXPECT_EQ(sizeOf(part), -1);

  // Asked for: B is killed once part of the file is here.
  b().tell({{"do", "download"}, {"uid", file}});
  std::int64_t atKill = -1;
  const auto until = std::chrono::steady_clock::now() + kFileLimit;
  while (std::chrono::steady_clock::now() < until) {
    const std::int64_t n = sizeOf(part);
    if (n >= 2 * kMiB && n < 30 * kMiB) {
      b().kill9();
      atKill = sizeOf(part);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GT(atKill, 0) << "no part of the file was seen before it completed" << b().traceTail();

  // The same data folder: the fetch goes on from the part, which never starts again from nothing.
  openPeer(g_pair->b, "b", kPassB);
  ASSERT_TRUE(awaitReady(b()).is_object());
  std::int64_t least = atKill;
  const auto done = std::chrono::steady_clock::now() + kFileLimit;
  json gotFile;
  while (std::chrono::steady_clock::now() < done) {
    const std::int64_t n = sizeOf(part);
    if (n >= 0) least = std::min(least, n);
    if (n < 0) {
      gotFile = dropOf(b(), file);
      if (fetched(gotFile, "filePath")) break;
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(least, atKill) << "the part file shrank after the restart";
  ASSERT_TRUE(gotFile.is_object() && fetched(gotFile, "filePath")) << gotFile.dump() << b().traceTail();
  expectSame(filePath, gotFile["filePath"].get<std::string>(), "the file");
  EXPECT_EQ(sumAt(a(), filePath).value("bytes", std::int64_t(0)), 30 * kMiB);
  ASSERT_NO_FATAL_FAILURE(rule(b(), "file", "wifi"));
}

TEST_F(Drops, AFileTakenBackBeforeTheFetchLeavesNoRowAndNoFetch) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  ASSERT_NO_FATAL_FAILURE(aKnowsBTakesDrops());
  ASSERT_NO_FATAL_FAILURE(rule(b(), "file", "never"));
  const auto [file, filePath] = sendFile("taken back.bin", 3 * kMiB, false);
  ASSERT_FALSE(file.empty());
  const json waiting = awaitDrop(b(), file, waits, kFileLimit);
  ASSERT_TRUE(waiting.is_object());
  const std::string part = waiting["fetch"].value("path", "");

  a().tell({{"do", "withdraw"}, {"peer", idB()}, {"uid", file}});
  ASSERT_EQ(a().awaitKey("withdraw", kCallLimit).value("withdraw", ""), file);
  const json gone = awaitDrop(
      b(), file, [](const json& d) { return !d.value("row", true) && d["fetch"].is_null(); }, kFileLimit);
  ASSERT_TRUE(gone.is_object());
  EXPECT_EQ(sizeOf(part), -1);
  EXPECT_EQ(sizeOf(part + ".part"), -1);
  ASSERT_NO_FATAL_FAILURE(rule(b(), "file", "wifi"));
}

}  // namespace
}  // namespace velmo::e2e
