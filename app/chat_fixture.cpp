#include "app/chat_fixture.h"

namespace velmo::app {

std::function<rt::Task<void>()>& bootFixture() {
  static auto* hook = new std::function<rt::Task<void>()>();
  return *hook;
}

}  // namespace velmo::app

#ifdef VELMO_TEST_HOOKS
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/db/search.h"
#include "app/db/wrem_db.h"

namespace velmo::app {

namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kYear = 365 * kDay;
// Writes in flight at once: the database worker always has the next one.
constexpr std::size_t kInFlight = 400;
// Statements a transaction (one or two a message).
constexpr std::size_t kBatch = 4000;

// A fixed generator (splitmix64): the same seed gives the same database.
class Seeded {
 public:
  explicit Seeded(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t s_;
};

const std::array<const char*, 24> kIdWords = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove", "harbor",
                                              "iris",  "juniper", "kestrel", "linden", "maple", "north", "olive",
                                              "pebble", "quartz", "raven", "sable", "tundra", "umber", "vale",
                                              "willow", "yarrow"};
const std::array<const char*, 16> kLatinFirst = {"Ana",  "Ben",  "Clara", "Diego", "Eva",  "Felix", "Greta", "Hugo",
                                                 "Ines", "Jonas", "Kira", "Luca",  "Mara", "Nils",  "Rosa",  "Zoe"};
const std::array<const char*, 8> kLatinLast = {"Berg", "Costa", "Dahl", "Ferreira", "Gruber", "Holm", "Moreau", "Sato"};
const std::array<const char*, 10> kArabicFirst = {"ليلى", "عمر", "سارة", "يوسف", "نور", "خالد", "مريم", "علي", "هدى", "كريم"};
const std::array<const char*, 5> kArabicLast = {"حداد", "منصور", "سليم", "ناصر", "عطية"};
const std::array<const char*, 10> kCyrillicFirst = {"Анна", "Борис", "Вера",  "Глеб", "Дарья",
                                                    "Егор", "Жанна", "Иван", "Ксения", "Лев"};
const std::array<const char*, 5> kCyrillicLast = {"Орлова", "Петров", "Смирнова", "Волков", "Зайцева"};
const std::array<const char*, 12> kChinese = {"王伟", "李娜", "张敏", "刘洋", "陈静", "杨帆",
                                              "赵磊", "黄丽", "周杰", "吴芳", "孙悦", "郭涛"};
const std::array<const char*, 40> kWords = {
    "see",    "you",     "at",      "the",     "station", "tomorrow", "thanks", "for",   "sending", "photos",
    "coffee", "later",   "running", "late",    "sorry",   "dinner",   "is",     "ready", "call",    "me",
    "when",   "free",    "the",     "keys",    "are",     "under",    "mat",    "great", "news",    "about",
    "garden", "concert", "tickets", "weekend", "plans",   "train",    "delay",  "book",  "club",    "tonight"};
const std::array<const char*, 20> kGroupNames = {
    "Book club", "Climbing Saturdays", "Family", "Флэт 5",       "نادي القراءة", "周末徒步",  "",
    "Choir",     "Night shift",        "Neighbours", "Allotment", "Band practice", "Reading circle", "Trip to Porto",
    "Kitchen",   "Old friends",        "Launch room", "Pop-up market", "Quiz night", "Study hall"};

std::string hex64(std::uint64_t seed) {
  Seeded r(seed);
  std::string out;
  char buf[17];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(r.next()));
    out += buf;
  }
  return out;
}

std::string groupIdOf(int g) { return "fixture-group-" + std::to_string(g); }

// A line of seeded words; now and then a room invitation.
std::string lineOf(Seeded& r, int m, std::int64_t now) {
  if (m % 97 == 0) {
    return "come along velmo://room?id=fx" + std::to_string(m) + "&n=Book%20club&pub=" + hex64(m) +
           "&fc=" + hex64(m + 1) + "&exp=" + std::to_string(now + kDay);
  }
  std::string line;
  const int n = 3 + r.below(8);
  for (int i = 0; i < n; ++i) line += (i ? " " : "") + std::string(kWords[r.below(static_cast<int>(kWords.size()))]);
  return line;
}

// One message of the standing fixture (the texts live in the coroutine's frame).
rt::Task<void> standingSay(db::WremDb& d, std::string peer, std::string dir, std::string text, std::string uid,
                           std::int64_t at) {
  db::SaveMessage opts;
  opts.sentAt = at;
  co_await d.saveMessage(peer, dir, text, uid, at, opts);
}

// Runs the writes in batches, kInFlight at a time.
template <class T>
rt::Task<void> drain(std::vector<rt::Task<T>>& pending) {
  for (auto& t : pending) co_await t;
  pending.clear();
}

}  // namespace

std::string fixturePeerId(int i) {
  return std::string(kIdWords[i % 24]) + "-" + kIdWords[(i / 24) % 24] + "-" + std::to_string(i);
}

std::string fixtureNickname(int i) {
  if (i % 13 == 12) return {};
  const int k = i / 4;
  switch (i % 4) {
    case 0:
      return std::string(kLatinFirst[k % kLatinFirst.size()]) + " " + kLatinLast[(k / 3) % kLatinLast.size()];
    case 1:
      return std::string(kArabicFirst[k % kArabicFirst.size()]) + " " + kArabicLast[(k / 2) % kArabicLast.size()];
    case 2:
      return std::string(kCyrillicFirst[k % kCyrillicFirst.size()]) + " " +
             kCyrillicLast[(k / 2) % kCyrillicLast.size()];
    default:
      return kChinese[k % kChinese.size()];
  }
}

rt::Task<void> fillChatFixture(db::WremDb& d, std::int64_t now, bool indexed) {
  using Shape = ChatFixtureShape;
  Seeded r(0x56454C4D4F21ull);
  // A throwaway database of a test run: no waiting for the disk on every commit.
  db::Db conn = co_await d.open();
  co_await conn->execute("PRAGMA synchronous = OFF");
  co_await conn->query("PRAGMA journal_mode = MEMORY");
  co_await conn->execute("PRAGMA cache_size = -65536");

  // The contacts and their marks.
  std::vector<rt::Task<void>> writes;
  for (int i = 0; i < Shape::contacts; ++i) {
    const std::string id = fixturePeerId(i);
    co_await d.upsertContact(id, "", hex64(1000 + i), 1);
    const std::string nick = fixtureNickname(i);
    if (!nick.empty()) writes.push_back(d.setNickname(id, nick));
    writes.push_back(d.setContactAvatar(id, static_cast<std::int64_t>(r.below(1152))));
    if (i < Shape::pinned) writes.push_back(d.setContactPinned(id, true));
    if (i % 17 == 5) writes.push_back(d.setMuted(id, true));
    if (i % 41 == 7) writes.push_back(d.setArchived(id, true));
    if (i % 53 == 9) writes.push_back(d.setBlocked(id, true));
    if (i % 97 == 11) writes.push_back(d.setContactBadge(id, "supporter"));
    if (writes.size() >= kInFlight) co_await drain(writes);
  }
  co_await drain(writes);
  std::vector<rt::Task<bool>> checks;
  for (int i = 0; i < Shape::contacts; i += 7) checks.push_back(d.setVerified(fixturePeerId(i), true, hex64(1000 + i)));
  co_await drain(checks);

  // The unread counts: three at the edges of the badge, a tenth of the rest below 40.
  for (int i = 0; i < Shape::contacts; ++i) {
    int bumps = i == 1 ? 150 : i == 2 ? 100 : i == 3 ? 99 : (i % 10 == 3 ? 1 + (i * 37) % 40 : 0);
    for (int b = 0; b < bumps; ++b) writes.push_back(d.bumpUnread(fixturePeerId(i)));
    if (writes.size() >= kInFlight) co_await drain(writes);
  }
  co_await drain(writes);

  // The groups (one ended) and the rooms (one being joined, one ending within the hour).
  for (int g = 0; g < Shape::groups; ++g) {
    std::vector<std::string> members;
    const int n = 3 + g % 9;
    for (int k = 0; k < n; ++k) members.push_back(fixturePeerId((g * 31 + k * 7) % Shape::contacts));
    co_await d.createGroup(groupIdOf(g), kGroupNames[g], members, members.front(), g % 3 == 0);
    if (g % 4 == 1) {
      for (int b = 0; b < 3 + g; ++b) writes.push_back(d.bumpGroupUnread(groupIdOf(g)));
    }
    if (g == 5) writes.push_back(d.setGroupMentioned(groupIdOf(g)));
  }
  co_await drain(writes);
  co_await d.endGroup(groupIdOf(2), now - 3 * kDay, fixturePeerId(62));
  for (int k = 0; k < Shape::rooms; ++k) {
    const int g = Shape::groups + k;
    db::NewRoom room;
    room.roomId = groupIdOf(g);
    room.name = kGroupNames[g];
    room.creatorKey = hex64(5000 + g);
    room.ownPub = k == 0 ? room.creatorKey : hex64(6000 + g);
    room.ownPriv = hex64(7000 + g);
    room.fcKey = hex64(8000 + g);
    room.expiresAt = k == 3 ? now + 40 * kMinute : now + (k + 1) * kDay;
    if (k == 1) room.joiningAt = now - kMinute;
    for (int m = 0; m < 4 + k; ++m) room.members.push_back(fixturePeerId((g * 13 + m * 5) % Shape::contacts));
    co_await d.createRoom(room);
  }

  // The messages: spread over the year and the chats, the newest of a few
  // contacts within the last minutes, hours and days so the list shows every
  // kind of time. They go in transactions of kBatch statements with the
  // columns that saving a message writes (a transaction of its own for each
  // of 100,000 messages would take minutes) and, when indexed, the search
  // entry saving writes; otherwise they are left to the index fill that the
  // boot starts, as on a database written before the search index, so the
  // search page shows the fill line while the fill runs.
  std::vector<db::Stmt> batch;
  const int chats = Shape::contacts + Shape::groups + Shape::rooms;
  for (int m = 0; m < Shape::messages; ++m) {
    const int chat = r.below(chats);
    std::int64_t at = now - static_cast<std::int64_t>(r.next() % static_cast<std::uint64_t>(kYear));
    if (m < 40) at = now - static_cast<std::int64_t>(m) * m * 37 * kMinute;
    std::string peer;
    db::Value group;
    std::string direction = r.below(2) ? "in" : "out";
    if (m < 40) {
      peer = fixturePeerId(Shape::pinned + m);
    } else if (chat < Shape::contacts) {
      peer = fixturePeerId(chat);
    } else {
      const int g = chat - Shape::contacts;
      group = groupIdOf(g);
      peer = fixturePeerId((g * 31) % Shape::contacts);
      direction = "in";
    }
    const std::string text = lineOf(r, m, now);
    const bool saved = m % 500 == 250;
    batch.push_back({"INSERT INTO messages (peer_id, direction, plaintext, sent_at, written_at, msg_uid, group_id, "
                     "saved, sent, secure) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 0)",
                     db::Args{peer, direction, text, at, at, "fixture-" + std::to_string(m), group, saved ? 1 : 0}});
    if (indexed) {
      db::Row body;
      body.set("plaintext", text);
      batch.push_back({"INSERT INTO msg_fts (rowid, body) VALUES (last_insert_rowid(), ?)",
                       db::Args{db::searchBody(body)}});
    }
    if (batch.size() >= kBatch) co_await conn->batch(std::exchange(batch, {}));
  }
  if (!batch.empty()) co_await conn->batch(std::exchange(batch, {}));
  if (!indexed) {
    // Everything written so far waits for the fill; what is saved from here
    // on is indexed as it is saved.
    co_await conn->execute(
        "UPDATE search_meta SET v = (SELECT COALESCE(MAX(id), 0) FROM messages) WHERE k = 'fill_to'");
    co_await conn->execute("UPDATE search_meta SET v = 0 WHERE k = 'fill_at'");
  }
  // The message requests: strangers who wrote first.
  for (int q = 0; q < Shape::requests; ++q) {
    const std::string id = "request-" + std::string(kIdWords[q % 24]) + "-" + std::to_string(q);
    co_await d.upsertContact(id, "", hex64(9000 + q), 0);
    db::SaveMessage opts;
    opts.sentAt = now - (q + 1) * 3 * kHour;
    co_await d.saveMessage(id, "in", lineOf(r, q * 3 + 1, now), "fixture-request-" + std::to_string(q),
                           opts.sentAt, opts);
  }
  // One conversation to look at closely, the newest of the first pinned
  // contact: rows of yesterday and of today in runs of each side, an answer
  // quoting an own text, reactions of either side and of both, own rows
  // delivered and the newest one not yet.
  {
    struct Line {
      const char* direction;
      std::int64_t ago;
      bool delivered;
      int replyTo;  // the line it answers, -1 none
    };
    constexpr std::array<Line, std::size(Shape::lookedAtLines)> lines = {{
        {"in", kDay + 2 * kHour, false, -1},
        {"in", kDay + 2 * kHour - 30'000, false, -1},
        {"out", kDay + kHour, true, -1},
        {"out", 50 * kMinute, true, -1},
        {"out", 50 * kMinute - 20'000, true, -1},
        {"in", 45 * kMinute, false, 3},
        {"in", 44 * kMinute, false, -1},
        {"out", 2 * kMinute, false, -1},
    }};
    const std::string peer = fixturePeerId(0);
    auto uidOf = [](std::size_t i) { return "fixture-look-" + std::to_string(i); };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      db::SaveMessage opts;
      opts.sentAt = now - lines[i].ago;
      if (lines[i].replyTo >= 0) opts.replyTo = uidOf(static_cast<std::size_t>(lines[i].replyTo));
      co_await d.saveMessage(peer, lines[i].direction, Shape::lookedAtLines[i], uidOf(i), opts.sentAt, opts);
      if (lines[i].delivered) co_await d.markDelivered(uidOf(i), peer);
    }
    co_await d.addReaction(uidOf(3), peer, "\U0001F44D", now - 46 * kMinute);
    co_await d.addReaction(uidOf(5), "", "\u2764\uFE0F", now - 44 * kMinute);
    co_await d.addReaction(uidOf(6), "", "\U0001F602", now - 43 * kMinute);
    co_await d.addReaction(uidOf(6), peer, "\U0001F602", now - 43 * kMinute);
  }
  co_await d.addVouch("request-amber-0", fixturePeerId(10), std::nullopt, now - kDay);
  const std::vector<std::string> finding{"Mentions a gift card"};
  co_await d.setShield("request-birch-1", "Asks for money", finding);
  co_await fillMediaChat(d, now);
  co_await conn->query("PRAGMA journal_mode = DELETE");
  co_await conn->execute("PRAGMA cache_size = -2000");
  co_await conn->execute("PRAGMA synchronous = FULL");
}

rt::Task<void> fillStandingFixture(db::WremDb& d, std::int64_t now) {
  using F = StandingFixture;
  auto say = [&d](std::string peer, std::string dir, std::string text, std::string uid, std::int64_t at) {
    return standingSay(d, std::move(peer), std::move(dir), std::move(text), std::move(uid), at);
  };
  co_await d.upsertContact(F::request, "", hex64(9100), 0);
  co_await say(F::request, "in", "Hi! We met at the book fair, you said to write.", "standing-r1", now - 20 * kMinute);

  co_await d.upsertContact(F::blocked, "", hex64(9101), 1);
  co_await d.setNickname(F::blocked, F::blockedName);
  co_await say(F::blocked, "in", "Did you get my last message?", "standing-b1", now - 3 * kHour);
  co_await say(F::blocked, "out", "Please stop writing to me.", "standing-b2", now - 2 * kHour);
  co_await d.setBlocked(F::blocked, true);

  co_await d.upsertContact(F::changed, "", hex64(9102), 1);
  co_await d.setNickname(F::changed, F::changedName);
  co_await say(F::changed, "in", "New phone, same me!", "standing-k1", now - 40 * kMinute);
  co_await say(F::changed, "out", "Welcome back.", "standing-k2", now - 30 * kMinute);
  co_await d.setKeyChanged(F::changed, true);
  co_await d.setAckOwed(F::changed, true);
  co_await d.loseAck(F::changed);

  co_await d.upsertContact(F::fresh, "", hex64(9103), 1);
  co_await d.setNickname(F::fresh, F::freshName);
}

}  // namespace velmo::app
#endif
