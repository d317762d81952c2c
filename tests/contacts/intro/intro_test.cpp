// Introductions: sending cards both ways and taking one in, and the verified
// mark with its read-back undo, over fakes of their neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "app/state_intro.h"
#include "contacts/contact_status.h"
#include "runtime/loop.h"

namespace velmo::app::intro_test {
namespace {

template <class T>
auto runIntroApp(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(10));
}

IntroDb introDb(std::uintptr_t n) {
  return IntroDb(reinterpret_cast<db::WremDb*>(n), [](db::WremDb*) {});
}

struct IntroKitRow {
  bool accepted = false;
  bool blocked = false;
};

class IntroKitNeeds : public IntroNeeds {
 public:
  std::vector<std::string> log;
  bool quiet = false, accepting = true;
  std::set<std::string> blocked, held, devs, hiddenInVault, blockedKeys, failSend;
  std::map<std::string, IntroContact> contacts;
  std::map<std::string, std::string> sessionKeys, fcs, seats;
  std::map<std::string, messaging::IntroFrame> sentCards;
  // Rows by database number and id.
  std::map<std::pair<std::uintptr_t, std::string>, IntroKitRow> rows;
  std::map<std::pair<std::uintptr_t, std::string>, std::set<std::string>> vouches;

  static std::uintptr_t n(const IntroDb& d) { return reinterpret_cast<std::uintptr_t>(d.get()); }

  bool quietContainer() override { return quiet; }
  rt::Task<bool> blockedAnywhere(std::string p) override { return rt::ready(blocked.count(p) != 0); }
  bool devId(const std::string& p) override { return devs.count(p) != 0; }
  rt::Task<bool> keyHeldBack(std::string p) override { return rt::ready(held.count(p) != 0); }
  rt::Task<std::optional<IntroContact>> contactOf(std::string p) override {
    auto it = contacts.find(p);
    return rt::ready(it == contacts.end() ? std::optional<IntroContact>() : std::optional<IntroContact>(it->second));
  }
  rt::Task<std::optional<std::string>> sessionXPub(std::string p) override {
    auto it = sessionKeys.find(p);
    return rt::ready(it == sessionKeys.end() ? std::optional<std::string>() : std::optional<std::string>(it->second));
  }
  std::optional<std::string> fcOf(const std::string& p) override {
    auto it = fcs.find(p);
    return it == fcs.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  rt::Task<bool> sendIntro(std::string p, messaging::IntroFrame card) override {
    if (failSend.count(p)) return rt::failedWith<bool>(std::runtime_error("no route"));
    sentCards[p] = card;
    return rt::ready(true);
  }
  std::string ownId() override { return "own-fox-lake"; }
  rt::Task<bool> acceptIntros() override { return rt::ready(accepting); }
  rt::Task<bool> acceptedIn(IntroDb d, std::string id) override {
    auto it = rows.find({n(d), id});
    return rt::ready(it != rows.end() && it->second.accepted);
  }
  bool devClaim(const messaging::IntroFrame& card) override { return card.xPub == "devkey"; }
  rt::Task<bool> keyBlocked(std::string x) override { return rt::ready(blockedKeys.count(x) != 0); }
  bool isEveryday(const IntroDb& d) override { return n(d) == 1; }
  rt::Task<bool> routedToEveryday(std::string id) override { return rt::ready(hiddenInVault.count(id) == 0); }
  rt::Task<std::optional<std::string>> seatOf(std::string id, std::string) override {
    auto it = seats.find(id);
    return rt::ready(it == seats.end() ? std::optional<std::string>() : std::optional<std::string>(it->second));
  }
  rt::Task<std::optional<bool>> rowAccepted(IntroDb d, std::string id) override {
    auto it = rows.find({n(d), id});
    return rt::ready(it == rows.end() ? std::optional<bool>() : std::optional<bool>(it->second.accepted));
  }
  rt::Task<bool> blockedIn(IntroDb d, std::string id) override {
    auto it = rows.find({n(d), id});
    return rt::ready(it != rows.end() && it->second.blocked);
  }
  IntroDb everyday() override { return introDb(1); }
  rt::Task<void> addBareContact(IntroDb d, std::string id, std::string, std::string) override {
    log.push_back("bare " + id);
    rows.emplace(std::pair{n(d), id}, IntroKitRow{});
    return rt::ready();
  }
  rt::Task<void> addVouch(IntroDb d, std::string id, std::string voucher, std::optional<std::string>,
                          std::optional<std::int64_t>) override {
    vouches[{n(d), id}].insert(voucher);
    log.push_back("vouch " + voucher + " for " + id);
    return rt::ready();
  }
  rt::Task<void> unarchivePending(IntroDb, std::string id) override {
    log.push_back("unarchive " + id);
    return rt::ready();
  }
  rt::Task<void> setAvatar(IntroDb, std::string id, std::int64_t av) override {
    log.push_back("avatar " + id + " " + std::to_string(av));
    return rt::ready();
  }
  rt::Task<void> listenFor(IntroDb d, std::string id, std::string) override {
    log.push_back("listen " + id + " in " + std::to_string(n(d)));
    return rt::ready();
  }
  rt::Task<void> askSession(std::string id) override {
    log.push_back("ask " + id);
    return rt::ready();
  }
  rt::Task<void> refreshContacts() override {
    log.push_back("refresh");
    return rt::ready();
  }
};

struct IntroWorld {
  std::shared_ptr<IntroKitNeeds> needs = std::make_shared<IntroKitNeeds>();
  StateIntro intro{needs};
  IntroWorld() {
    needs->contacts["amber-fox-lake"] = IntroContact{true, "aa", "a.onion", 3, false};
    needs->contacts["blue-owl-hill"] = IntroContact{true, "bb", "", std::nullopt, true};
    needs->fcs["amber-fox-lake"] = "fc-a";
    needs->fcs["blue-owl-hill"] = "fc-b";
    needs->rows[{1, "amber-fox-lake"}] = IntroKitRow{true, false};
  }
};

TEST(Introduce, EachGetsTheOthersCard) {
  IntroWorld w;
  const auto [a, b] = runIntroApp(w.intro.introduce("amber-fox-lake", "blue-owl-hill", "  old friends "));
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  const auto& toAmber = w.needs->sentCards.at("amber-fox-lake");
  EXPECT_EQ(toAmber.wremId, "blue-owl-hill");
  EXPECT_EQ(toAmber.xPub, "bb");
  EXPECT_FALSE(toAmber.fc) << "a back-paired contact's first-contact block is not sent";
  EXPECT_FALSE(toAmber.avatar);
  EXPECT_EQ(toAmber.note, "old friends");
  const auto& toBlue = w.needs->sentCards.at("blue-owl-hill");
  EXPECT_EQ(toBlue.wremId, "amber-fox-lake");
  EXPECT_EQ(toBlue.onion, "a.onion");
  EXPECT_EQ(toBlue.fc, "fc-a");
  EXPECT_EQ(toBlue.avatar, 3);
}

TEST(Introduce, NothingGoesAndNothingIsSpent) {
  struct Case {
    const char* what;
    std::function<void(IntroKitNeeds&)> setup;
  } cases[] = {
      {"the decoy account", [](IntroKitNeeds& n) { n.quiet = true; }},
      {"a blocked first", [](IntroKitNeeds& n) { n.blocked.insert("amber-fox-lake"); }},
      {"a blocked second", [](IntroKitNeeds& n) { n.blocked.insert("blue-owl-hill"); }},
      {"the developers' chat", [](IntroKitNeeds& n) { n.devs.insert("blue-owl-hill"); }},
      {"a key held back", [](IntroKitNeeds& n) { n.held.insert("amber-fox-lake"); }},
      {"a pending contact", [](IntroKitNeeds& n) { n.contacts["blue-owl-hill"].accepted = false; }},
      {"no row", [](IntroKitNeeds& n) { n.contacts.erase("blue-owl-hill"); }},
      {"no key anywhere", [](IntroKitNeeds& n) { n.contacts["blue-owl-hill"].xpub.clear(); }},
  };
  for (const auto& c : cases) {
    IntroWorld w;
    c.setup(*w.needs);
    EXPECT_EQ(runIntroApp(w.intro.introduce("amber-fox-lake", "blue-owl-hill", "")), std::pair(false, false))
        << c.what;
    EXPECT_TRUE(w.needs->sentCards.empty()) << c.what;
  }
}

TEST(Introduce, TheSessionsKeyStandsInForAnEmptyOneAndOneSideMayFail) {
  IntroWorld w;
  w.needs->contacts["blue-owl-hill"].xpub.clear();
  w.needs->sessionKeys["blue-owl-hill"] = "b2";
  w.needs->failSend.insert("amber-fox-lake");
  EXPECT_EQ(runIntroApp(w.intro.introduce("amber-fox-lake", "blue-owl-hill", "")), std::pair(false, true));
  EXPECT_EQ(w.needs->sentCards.at("blue-owl-hill").wremId, "amber-fox-lake");
  EXPECT_FALSE(w.needs->sentCards.at("blue-owl-hill").note) << "an empty note is not sent";
}

messaging::IntroFrame cardOf(const std::string& h, const std::string& x = "cc") {
  messaging::IntroFrame f;
  f.wremId = h;
  f.onion = "c.onion";
  f.xPub = x;
  f.avatar = 7;
  f.note = "met at work";
  return f;
}

TEST(ApplyIntro, APendingPersonIsVouchedListenedForAndAsked) {
  IntroWorld w;
  runIntroApp(w.intro.applyIntro("amber-fox-lake", cardOf("cold-elk-bay"), introDb(1), 5));
  EXPECT_EQ(w.needs->log,
            (std::vector<std::string>{"bare cold-elk-bay", "vouch amber-fox-lake for cold-elk-bay",
                                      "unarchive cold-elk-bay", "avatar cold-elk-bay 7", "listen cold-elk-bay in 1",
                                      "ask cold-elk-bay", "refresh"}));
  // Introduced again, by the same introducer and by another: one vouch per introducer.
  w.needs->rows[{1, "blue-owl-hill"}] = IntroKitRow{true, false};
  w.needs->log.clear();
  runIntroApp(w.intro.applyIntro("amber-fox-lake", cardOf("cold-elk-bay"), introDb(1), 6));
  runIntroApp(w.intro.applyIntro("blue-owl-hill", cardOf("cold-elk-bay"), introDb(1), 7));
  EXPECT_EQ(std::count(w.needs->log.begin(), w.needs->log.end(), "bare cold-elk-bay"), 0);
  EXPECT_EQ((w.needs->vouches[{1, "cold-elk-bay"}]), (std::set<std::string>{"amber-fox-lake", "blue-owl-hill"}));
}

TEST(ApplyIntro, RefusalsInOrderChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(IntroKitNeeds&)> setup;
    std::string from;
    messaging::IntroFrame card;
    std::uintptr_t db = 1;
  } cases[] = {
      {"from a contact not accepted here", {}, "blue-owl-hill", cardOf("cold-elk-bay")},
      {"from a contact accepted only in the other database", {}, "amber-fox-lake", cardOf("cold-elk-bay"), 3},
      {"accepting turned off", [](IntroKitNeeds& n) { n.accepting = false; }, "amber-fox-lake",
       cardOf("cold-elk-bay")},
      {"of oneself", {}, "amber-fox-lake", cardOf("own-fox-lake")},
      {"of the introducer", {}, "amber-fox-lake", cardOf("amber-fox-lake")},
      {"an id of the wrong shape", {}, "amber-fox-lake", cardOf("Cold-elk-bay")},
      {"an id of two words", {}, "amber-fox-lake", cardOf("cold-elk")},
      {"an empty id", {}, "amber-fox-lake", cardOf("")},
      {"a developers claim", {}, "amber-fox-lake", cardOf("cold-elk-bay", "devkey")},
      {"a blocked key", [](IntroKitNeeds& n) { n.blockedKeys.insert("cc"); }, "amber-fox-lake",
       cardOf("cold-elk-bay")},
      {"a peer hidden in the vault", [](IntroKitNeeds& n) { n.hiddenInVault.insert("cold-elk-bay"); },
       "amber-fox-lake", cardOf("cold-elk-bay")},
      {"already an accepted contact",
       [](IntroKitNeeds& n) { n.rows[{1, "cold-elk-bay"}] = IntroKitRow{true, false}; }, "amber-fox-lake",
       cardOf("cold-elk-bay")},
      {"already accepted under its seat",
       [](IntroKitNeeds& n) {
         n.seats["cold-elk-bay"] = "cold-elk-bay-2";
         n.rows[{1, "cold-elk-bay-2"}] = IntroKitRow{true, false};
       },
       "amber-fox-lake", cardOf("cold-elk-bay")},
      {"blocked here", [](IntroKitNeeds& n) { n.rows[{1, "cold-elk-bay"}] = IntroKitRow{false, true}; },
       "amber-fox-lake", cardOf("cold-elk-bay")},
      {"into the vault, blocked in the everyday database",
       [](IntroKitNeeds& n) {
         n.rows[{3, "amber-fox-lake"}] = IntroKitRow{true, false};
         n.rows[{1, "cold-elk-bay"}] = IntroKitRow{false, true};
       },
       "amber-fox-lake", cardOf("cold-elk-bay"), 3},
  };
  for (const auto& c : cases) {
    IntroWorld w;
    if (c.setup) c.setup(*w.needs);
    runIntroApp(w.intro.applyIntro(c.from, c.card, introDb(c.db), 5));
    EXPECT_TRUE(w.needs->log.empty()) << c.what;
    EXPECT_TRUE(w.needs->vouches.empty()) << c.what;
  }
}

TEST(ApplyIntro, IntoTheVaultAndUnderASeat) {
  IntroWorld w;
  w.needs->rows[{3, "amber-fox-lake"}] = IntroKitRow{true, false};
  w.needs->hiddenInVault.insert("cold-elk-bay");
  w.needs->seats["cold-elk-bay"] = "cold-elk-bay-2";
  auto card = cardOf("cold-elk-bay");
  card.avatar.reset();
  runIntroApp(w.intro.applyIntro("amber-fox-lake", card, introDb(3), 5));
  EXPECT_EQ(w.needs->log, (std::vector<std::string>{"bare cold-elk-bay-2", "vouch amber-fox-lake for cold-elk-bay-2",
                                                    "unarchive cold-elk-bay-2", "listen cold-elk-bay-2 in 3",
                                                    "ask cold-elk-bay-2", "refresh"}));
}

TEST(WremIdShape, Table) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {
      {"amber-fox-lake", true},  {"a-b-c", true},          {"0123456789abcdef", true},
      {"0123456789ABCDEF", false}, {"0123456789abcde", false}, {"amber-fox", false},
      {"amber-fox-lake-sea", false}, {"amber--lake", false},   {"-fox-lake", false},
      {"abcdefghijklmnopq-b-c", false}, {"abcdefghijklmnop-b-c", true}, {"amber-fox-lak3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wremIdShaped(c.id), c.ok) << c.id;
}

// ---- the verified mark -----------------------------------------------------------------------

class VerifyKitRows : public contacts::VerifiedRows {
 public:
  std::optional<contacts::VerifiedMark> row = contacts::VerifiedMark{};
  std::vector<contacts::HeldKeyRead> reads;  // the key readings, in turn (the last repeats)
  std::size_t read = 0;
  int writes = 0;
  rt::Task<contacts::HeldKeyRead> heldKey(std::string) override {
    const auto r = reads[std::min(read, reads.size() - 1)];
    ++read;
    return rt::ready(r);
  }
  rt::Task<std::optional<contacts::VerifiedMark>> mark(std::string) override { return rt::ready(row); }
  rt::Task<void> setMark(std::string, contacts::VerifiedMark m) override {
    ++writes;
    if (row) row = m;
    return rt::ready();
  }
  rt::Task<void> setMarkWhileKey(std::string, std::string key, contacts::VerifiedMark m) override {
    if (row && row->key == key) row = m;
    return rt::ready();
  }
};

const std::string kKey = "05ab" + std::string(62, 'c');

TEST(MarkVerified, TheTypedKeyAnyCaseWithSpaces) {
  VerifyKitRows rows;
  rows.reads = {{kKey, false}};
  std::string typed = "  05AB" + std::string(62, 'C') + "\n";
  EXPECT_TRUE(runIntroApp(contacts::markVerified(rows, "p", true, typed)));
  EXPECT_EQ(rows.row, (contacts::VerifiedMark{true, kKey, false}));

  VerifyKitRows wrong;
  wrong.reads = {{kKey, false}};
  std::string typo = kKey;
  typo.back() = 'd';
  EXPECT_FALSE(runIntroApp(contacts::markVerified(wrong, "p", true, typo)));
  EXPECT_EQ(wrong.writes, 0) << "a wrong digit changes nothing";

  VerifyKitRows none;
  none.reads = {{std::nullopt, false}};
  EXPECT_FALSE(runIntroApp(contacts::markVerified(none, "p", true, kKey)));
  EXPECT_EQ(none.writes, 0);
}

TEST(MarkVerified, ClearingAlwaysAnswersTrue) {
  VerifyKitRows rows;
  rows.row = contacts::VerifiedMark{true, kKey, false};
  rows.reads = {{std::nullopt, true}};
  EXPECT_TRUE(runIntroApp(contacts::markVerified(rows, "p", false, "")));
  EXPECT_EQ(rows.row, contacts::VerifiedMark{});
  VerifyKitRows never;
  never.row.reset();
  never.reads = {{std::nullopt, false}};
  EXPECT_TRUE(runIntroApp(contacts::markVerified(never, "p", false, "")));
}

TEST(MarkVerified, UndoneWhenTheKeyMovesMidWrite) {
  const std::string other = "05" + std::string(64, 'e');
  const contacts::VerifiedMark before{true, other, true};
  // The key moved: the mark is taken off and the key change shown.
  VerifyKitRows moved;
  moved.row = before;
  moved.reads = {{kKey, false}, {other, false}};
  EXPECT_FALSE(runIntroApp(contacts::markVerified(moved, "p", true, kKey)));
  EXPECT_EQ(moved.row, (contacts::VerifiedMark{false, kKey, true}));
  // The key could not be read again: the previous mark comes back whole.
  VerifyKitRows unread;
  unread.row = before;
  unread.reads = {{kKey, false}, {std::nullopt, true}};
  EXPECT_FALSE(runIntroApp(contacts::markVerified(unread, "p", true, kKey)));
  EXPECT_EQ(unread.row, before);
  // Without a row there is nothing to restore.
  VerifyKitRows rowless;
  rowless.row.reset();
  rowless.reads = {{kKey, false}, {std::nullopt, true}};
  EXPECT_FALSE(runIntroApp(contacts::markVerified(rowless, "p", true, kKey)));
  EXPECT_FALSE(rowless.row);
}

// A card's id that a row here binds to another key is kept under the seat
// of the card's key: 16 hex digits of the SHA-256 of 05 and the key.
TEST(IntroSeat, AnIdHeldUnderAnotherKeyTakesTheSeatOfTheCardsKey) {
  const std::string key(64, 'a');
  const std::string other = std::string(63, 'a') + "b";
  struct Case {
    const char* what;
    std::optional<std::string> held;
    bool seated;
  };
  const Case cases[] = {
      {"no row", std::nullopt, false},
      {"a row without a key", std::string(), false},
      {"the card's key", key, false},
      {"the card's key in capitals", std::string(64, 'A'), false},
      {"another key", other, true},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> seat = seatForKey(c.held, key);
    EXPECT_EQ(seat.has_value(), c.seated) << c.what;
    if (seat) {
      EXPECT_EQ(seat->size(), 16u) << c.what;
      EXPECT_TRUE(wremIdShaped(*seat)) << *seat;
      EXPECT_EQ(seatForKey(c.held, key), seat) << "a seat is the same each time";
      EXPECT_NE(seatForKey(c.held, std::string(64, 'c')), seat) << "another card's key sits elsewhere";
    }
  }
  EXPECT_THROW(seatForKey(other, "not a key"), std::invalid_argument);
  EXPECT_EQ(seatForKey(std::nullopt, "not a key"), std::nullopt) << "nothing held: the id is its own seat";
}

}  // namespace
}  // namespace velmo::app::intro_test
