// The profile photo exchange over a real everyday database, a fake outbox and
// the virtual clock: who is owed the photo and when (30 s to 300 s, never
// sooner than 12 minutes after the last completed send), the slices in their
// envelopes, the back-off within ten per cent, removals as take-backs that
// reach a blocked contact, nothing while sends are held, received photos
// taken in at most once every ten minutes (the 605 s wait), and the photo
// book built from the rows.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/db/ports.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/photo_exchange.h"
#include "core_fixture.h"
#include "media/profile_photo.h"

namespace coretest {

namespace {

namespace fs = std::filesystem;

template <class T>
auto onPhotoDb(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(30));
}

// A strict profile photo (and a second one), made once by the outside encoders.
const media::PhotoBytes& strictPhoto(int seed) {
  static std::map<int, media::PhotoBytes> made;
  if (auto it = made.find(seed); it != made.end()) return it->second;
  const std::string p = "/tmp/velmo-exchange-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + ".jpg";
  const std::string cmd = "convert -size 512x512 plasma:fractal -seed " + std::to_string(seed) +
                          " ppm:- | cjpeg -quality 80 > " + p + " 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(p, std::ios::binary);
  media::PhotoBytes bytes((std::istreambuf_iterator<char>(in)), {});
  ::unlink(p.c_str());
  EXPECT_TRUE(media::photoSquareJpeg(bytes));
  return made[seed] = std::move(bytes);
}

// A strict photo of one flat colour: small enough for one slice.
const media::PhotoBytes& flatPhoto() {
  static const media::PhotoBytes bytes = [] {
    const std::string p = "/tmp/velmo-exchange-flat-" + std::to_string(::getpid()) + ".jpg";
    EXPECT_EQ(std::system(("convert -size 512x512 xc:'#336699' ppm:- | cjpeg > " + p + " 2>/dev/null").c_str()), 0);
    std::ifstream in(p, std::ios::binary);
    media::PhotoBytes b((std::istreambuf_iterator<char>(in)), {});
    ::unlink(p.c_str());
    EXPECT_TRUE(media::photoSquareJpeg(b));
    return b;
  }();
  return bytes;
}

struct Sent {
  std::string peer;
  std::string envelope;
  bool takeBack = false;
};

class FakePhotoLinks final : public PhotoLinks {
 public:
  std::shared_ptr<db::WremDb> everyday() override { return db::liveDb(); }
  db::SessionPtr session() override { return db::currentSession(); }
  std::string ownId() override { return own; }
  bool held() override { return heldNow; }
  rt::Task<bool> send(std::string peer, std::string envelope, bool takeBack) override {
    sent.push_back({std::move(peer), std::move(envelope), takeBack});
    return rt::ready(goes);
  }
  std::int64_t randomBelow(std::int64_t below) override { return high ? below - 1 : 0; }
  void note(const std::string& line) override { notes.push_back(line); }

  std::string own = "me";
  bool heldNow = false;
  bool goes = true;
  bool high = false;
  std::vector<Sent> sent;
  std::vector<std::string> notes;
};

// The frame an envelope carries, and its send time.
std::pair<db::PhotoFrame, std::int64_t> frameOf(const std::string& envelope) {
  EXPECT_EQ(envelope.rfind("wrem/1:", 0), 0u);
  const auto body = nlohmann::json::parse(envelope.substr(7));
  auto frame = media::photoFrameFromWire(body.at("pp"));
  EXPECT_TRUE(frame);
  return {frame.value_or(db::PhotoFrame{}), body.at("w").get<std::int64_t>()};
}

struct PeerRow {
  std::int64_t held = 0;
  std::optional<std::int64_t> want;
  std::int64_t stamp = 0, nextAt = 0, tries = 0, sentAt = 0;
};

}  // namespace

class PhotoExchangeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir = fs::temp_directory_path() / ("velmo-core-photos-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    db::setDocumentsDir(dir.string());
    db::setCurrentSession(db::Session::plain(db::liveDb()));
    portsBefore = db::ports();
    db::DataPorts p = portsBefore;
    p.photos = media::profilePhotoConverter();
    db::bindPorts(p);
    links = std::make_shared<FakePhotoLinks>();
    photos = std::make_unique<PhotoExchange>(links, book);
  }
  void TearDown() override {
    settle();
    photos.reset();
    onPhotoDb(db::liveDb()->close());
    db::bindPorts(portsBefore);
    CoreTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void exec(const std::string& sql, db::Args args = {}) {
    db::Db conn = onPhotoDb(db::liveDb()->open());
    onPhotoDb(conn->execute(sql, args));
  }
  struct Facts {
    bool accepted = true, backPaired = true, blocked = false;
    std::string caps = "ty,pp";
    std::int64_t ident = 0;
  };
  void contact(const std::string& id, Facts f) {
    exec("INSERT INTO contacts (wrem_id, onion, xpub, first_seen, last_seen, accepted, back_paired, blocked, caps, "
         "ident) VALUES (?, '', '', 0, 0, ?, ?, ?, ?, ?)",
         db::Args{id, std::int64_t(f.accepted), std::int64_t(f.backPaired), std::int64_t(f.blocked), f.caps, f.ident});
  }
  PeerRow peer(const std::string& id) {
    db::Db conn = onPhotoDb(db::liveDb()->open());
    auto rows = onPhotoDb(conn->query(
        "SELECT held, want, stamp, next_at, tries, sent_at FROM photo_peers WHERE wrem_id = ?", db::Args{id}));
    if (rows.empty()) return {};
    const db::Row& r = rows[0];
    return {r["held"].intOr(0), r["want"].asInt(), r["stamp"].intOr(0), r["next_at"].intOr(0), r["tries"].intOr(0),
            r["sent_at"].intOr(0)};
  }
  std::int64_t now() { return clock->nowMs(); }
  void ownPhoto(const media::PhotoBytes& bytes, std::int64_t ver) {
    onPhotoDb(db::liveDb()->putMyPhoto(ver, bytes));
  }
  void sweep() {
    onPhotoDb(photos->photoSweep());
    drain();
  }
  // Waits for the work the exchange started itself.
  void drain() { onPhotoDb(photos->settled()); }
  // Runs the clock to the send timer and waits for its pass.
  void sendWhenDue() {
    ASSERT_TRUE(photos->sendDueAt());
    advance(std::max<std::int64_t>(0, *photos->sendDueAt() - now()));
    drain();
  }
  void takeAll(const std::string& from, const media::PhotoBytes& photo, std::int64_t version) {
    for (const auto& f : media::photoSlices(photo, version))
      onPhotoDb(photos->takePhoto(from, media::photoFrameToWire(f), db::liveDb()));
  }

  fs::path dir;
  db::DataPorts portsBefore;
  std::shared_ptr<FakePhotoLinks> links;
  media::PhotoBook book;
  std::unique_ptr<PhotoExchange> photos;
};

TEST_F(PhotoExchangeTest, ThePhotoIsOwedOnlyToContactsThatTakePart) {
  contact("amy", {});
  contact("nopp", {.caps = "ty"});
  contact("half", {.backPaired = false});
  contact("blk", {.blocked = true});
  contact("alt", {.ident = 1});
  contact("new", {.accepted = false});
  contact("dev:velmo", {});
  contact("sup", {});
  exec("INSERT INTO support_chats (wrem_id, first_at) VALUES ('sup', 1)");
  const std::int64_t ver = now();
  ownPhoto(strictPhoto(1), ver);
  sweep();
  EXPECT_EQ(peer("amy").want, ver);
  EXPECT_EQ(peer("amy").nextAt, now() + 30'000) << "30 s at the soonest";
  for (const char* id : {"nopp", "half", "blk", "alt", "new", "dev:velmo", "sup"})
    EXPECT_FALSE(peer(id).want) << id << " owes nothing: it holds nothing";
  EXPECT_EQ(photos->sendDueAt(), now() + 30'000) << "the timer points at the earliest due row";

  // A new photo owes it again: at the latest 300 s later.
  links->high = true;
  advance(1'000);
  ownPhoto(strictPhoto(1), now());
  sweep();
  EXPECT_EQ(peer("amy").nextAt, now() + 299'999);
  EXPECT_TRUE(links->sent.empty());
}

TEST_F(PhotoExchangeTest, ADueSendGoesInSlicesAndLaterPhotosWaitTwelveMinutes) {
  contact("amy", {});
  const media::PhotoBytes& photo = strictPhoto(1);
  const std::int64_t ver = now();
  ownPhoto(photo, ver);
  sweep();
  const std::int64_t stamp = peer("amy").stamp;
  sendWhenDue();
  const std::size_t slices = (photo.size() + 12'287) / 12'288;
  ASSERT_EQ(links->sent.size(), slices);
  media::PhotoBytes joined;
  std::optional<std::int64_t> began;
  for (std::size_t k = 0; k < slices; ++k) {
    const Sent& s = links->sent[k];
    EXPECT_EQ(s.peer, "amy");
    EXPECT_FALSE(s.takeBack);
    const auto [frame, w] = frameOf(s.envelope);
    EXPECT_EQ(frame.version, stamp) << "the wire version is the stamp";
    EXPECT_EQ(frame.index, static_cast<std::int64_t>(k));
    if (began) {
      EXPECT_EQ(w, *began) << "one send time for every frame of a send";
    }
    began = w;
    joined.insert(joined.end(), frame.bytes.begin(), frame.bytes.end());
  }
  EXPECT_EQ(joined, photo);
  const PeerRow after = peer("amy");
  EXPECT_EQ(after.held, ver);
  EXPECT_FALSE(after.want);
  EXPECT_EQ(after.sentAt, now());
  EXPECT_FALSE(photos->sendDueAt()) << "nothing more is owed";

  // A new photo a minute later waits until 12 minutes after the last send.
  const std::int64_t sentAt = now();
  advance(60'000);
  ownPhoto(strictPhoto(2), now());
  sweep();
  EXPECT_EQ(peer("amy").nextAt, sentAt + 720'000);
}

TEST_F(PhotoExchangeTest, FailedSendsBackOffByTheirTriesWithinTenPerCent) {
  contact("amy", {});
  ownPhoto(strictPhoto(1), now());
  sweep();
  links->goes = false;
  const std::int64_t minutes[] = {2, 10, 30, 120, 360, 360};
  for (int k = 0; k < 6; ++k) {
    links->high = (k % 2) == 1;
    sendWhenDue();
    const std::int64_t d = minutes[k] * 60'000;
    const PeerRow row = peer("amy");
    EXPECT_EQ(row.tries, k + 1);
    EXPECT_EQ(row.nextAt - now(), links->high ? d + d / 10 : d - d / 10) << "after " << k << " tries";
    EXPECT_EQ(photos->sendDueAt(), row.nextAt);
  }
  EXPECT_EQ(peer("amy").held, 0) << "nothing counts as held before a send completes";
}

TEST_F(PhotoExchangeTest, RemovalsGoAsTakeBacksAlsoToABlockedContact) {
  contact("amy", {});
  contact("bo", {});
  contact("cy", {.caps = "ty"});
  const std::int64_t ver = now();
  ownPhoto(strictPhoto(1), ver);
  sweep();
  sendWhenDue();
  ASSERT_EQ(peer("amy").held, ver);
  ASSERT_EQ(peer("bo").held, ver);
  links->sent.clear();

  onPhotoDb(db::liveDb()->setBlocked("amy", true));
  exec("UPDATE contacts SET caps = 'ty' WHERE wrem_id = 'bo'");
  advance(1'000);
  sweep();
  EXPECT_EQ(peer("amy").want, 0) << "a blocked contact that holds the photo is owed its removal";
  EXPECT_EQ(peer("bo").want, 0) << "so is one that stopped announcing photos";
  EXPECT_FALSE(peer("cy").want) << "one that never held it is owed nothing";
  EXPECT_EQ(peer("amy").nextAt, now() + 30'000) << "a removal does not wait twelve minutes after the last send";
  sendWhenDue();
  ASSERT_EQ(links->sent.size(), 2u);
  for (const Sent& s : links->sent) {
    EXPECT_TRUE(s.takeBack) << s.peer;
    const auto [frame, w] = frameOf(s.envelope);
    EXPECT_TRUE(frame.drop);
    EXPECT_EQ(frame.version, peer(s.peer).stamp);
  }
  EXPECT_EQ(peer("amy").held, 0);
  EXPECT_FALSE(peer("amy").want);
}

TEST_F(PhotoExchangeTest, NothingIsOwedOrSentWhileSendsAreHeld) {
  contact("amy", {});
  ownPhoto(strictPhoto(1), now());
  links->heldNow = true;
  sweep();
  EXPECT_FALSE(peer("amy").want);
  EXPECT_FALSE(photos->sendDueAt());
  links->heldNow = false;
  sweep();
  ASSERT_TRUE(peer("amy").want);
  links->heldNow = true;
  advance(300'000);
  drain();
  onPhotoDb(photos->photoSendDue());
  EXPECT_TRUE(links->sent.empty());
  EXPECT_EQ(peer("amy").tries, 0) << "a held pass counts no failure";
}

TEST_F(PhotoExchangeTest, ASecondPhotoWithinTenMinutesWaitsForTheTimer) {
  contact("amy", {});
  const media::PhotoBytes& first = flatPhoto();
  ASSERT_LE(first.size(), 12'288u) << "one slice";
  const media::PhotoBytes& second = strictPhoto(2);
  const media::PhotoBytes& third = strictPhoto(3);
  takeAll("amy", first, now());
  ASSERT_TRUE(book.has("amy"));
  EXPECT_EQ(*book.of("amy"), *media::photoTakeIn(first)) << "the cleaned copy is shown";
  EXPECT_FALSE(photos->waiting()) << "a slice that made a photo arms no wait";

  advance(8 * 60'000);
  const media::PhotoRef shown = book.of("amy");
  takeAll("amy", second, now());
  EXPECT_EQ(book.of("amy").get(), shown.get()) << "eight minutes after the last take the new one waits";
  EXPECT_TRUE(photos->waiting());
  advance(604'000);
  drain();
  EXPECT_EQ(book.of("amy").get(), shown.get());
  advance(1'000);
  drain();
  EXPECT_EQ(*book.of("amy"), *media::photoTakeIn(second)) << "taken when the wait ends, 605 s after it came";
  EXPECT_FALSE(photos->waiting());

  // A sweep takes a waiting photo once ten minutes have passed since the last take.
  advance(8 * 60'000);
  takeAll("amy", third, now());
  EXPECT_EQ(*book.of("amy"), *media::photoTakeIn(second));
  advance(2 * 60'000);
  sweep();
  EXPECT_EQ(*book.of("amy"), *media::photoTakeIn(third));

  // A removal takes the photo away at once.
  onPhotoDb(photos->takePhoto("amy", {{"v", now()}, {"x", 1}}, db::liveDb()));
  EXPECT_FALSE(book.has("amy"));
  EXPECT_EQ(onPhotoDb(photos->photosOfContact("amy")).theirVer, now());
}

TEST_F(PhotoExchangeTest, FramesFromAnyoneButAnAcceptedContactAreIgnored) {
  contact("amy", {});
  contact("new", {.accepted = false});
  contact("dev:velmo", {});
  const auto frame = media::photoFrameToWire(media::photoSlices(strictPhoto(1), now()).front());
  auto quiet = std::make_shared<db::WremDb>(db::WremContainer::quiet());
  struct Case {
    const char* what;
    std::string from;
    nlohmann::json value;
    std::shared_ptr<db::WremDb> into;
  };
  const Case cases[] = {
      {"not accepted", "new", frame, db::liveDb()},
      {"a stranger", "zed", frame, db::liveDb()},
      {"the developers", "dev:velmo", frame, db::liveDb()},
      {"a quiet container", "amy", frame, quiet},
      {"no frame", "amy", nlohmann::json{{"v", 5}, {"i", 9}, {"n", 2}, {"d", "AA=="}}, db::liveDb()},
  };
  for (const Case& c : cases) {
    onPhotoDb(photos->takePhoto(c.from, c.value, c.into));
    db::Db conn = onPhotoDb(db::liveDb()->open());
    EXPECT_TRUE(onPhotoDb(conn->query("SELECT 1 FROM photo_parts")).empty()) << c.what;
  }
  EXPECT_FALSE(photos->waiting());
}

TEST_F(PhotoExchangeTest, TheBookShowsTheOwnPhotoAndTheUsersChoiceForAContact) {
  contact("amy", {});
  const std::string dir = this->dir.string();
  ASSERT_EQ(std::system(("convert -size 64x64 xc:blue " + dir + "/blue.png").c_str()), 0);
  std::ifstream in(dir + "/blue.png", std::ios::binary);
  const media::PhotoBytes png((std::istreambuf_iterator<char>(in)), {});

  EXPECT_FALSE(onPhotoDb(photos->setMyPhoto(png))) << "the own photo must have the strict form";
  EXPECT_FALSE(book.has("me"));
  EXPECT_TRUE(onPhotoDb(photos->setMyPhoto(strictPhoto(1))));
  EXPECT_TRUE(book.has("me"));
  drain();

  EXPECT_TRUE(onPhotoDb(photos->setContactPhoto("amy", png))) << "a contact's photo is any clean picture";
  ASSERT_TRUE(book.has("amy"));
  EXPECT_TRUE(onPhotoDb(photos->photosOfContact("amy")).mine);
  EXPECT_FALSE(onPhotoDb(photos->setContactPhoto("zed", png))) << "no such contact";
  EXPECT_FALSE(onPhotoDb(photos->setContactPhoto("dev:velmo", png)));
  EXPECT_FALSE(onPhotoDb(photos->setContactPhoto("amy", media::PhotoBytes{1, 2, 3})));
  EXPECT_TRUE(onPhotoDb(photos->setContactPhoto("amy", std::nullopt)));
  EXPECT_FALSE(book.has("amy"));

  // Removing the own photo owes a removal to whoever holds it.
  sweep();
  sendWhenDue();
  ASSERT_GT(peer("amy").held, 0);
  advance(1'000);
  onPhotoDb(photos->removeMyPhoto());
  EXPECT_FALSE(book.has("me"));
  drain();
  EXPECT_EQ(peer("amy").want, 0);

  photos->stopPhotos();
  EXPECT_FALSE(photos->sendDueAt());
}

TEST_F(PhotoExchangeTest, TheBookFollowsTheSessionOnlyWhenItChanges) {
  ownPhoto(strictPhoto(1), now());
  photos->photosFollow();
  drain();
  EXPECT_TRUE(book.has("me"));
  int told = 0;
  const rt::ListenerId id = book.addListener([&] { ++told; });
  photos->photosFollow();
  drain();
  onPhotoDb(photos->reloadPhotos());
  EXPECT_EQ(told, 0) << "the same session reloads nothing, and equal content tells nobody";
  book.removeListener(id);

  // Pictures kept away by a chat's screenshot rule leave the book at once.
  book.put(media::PhotoBook::Map{{"me", book.of("me")}, {"amy", book.of("me")}});
  onPhotoDb(photos->photoShotsMoved("amy", true));
  EXPECT_FALSE(book.has("amy"));
  EXPECT_TRUE(book.has("me"));
}

}  // namespace coretest
