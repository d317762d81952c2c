// The link kinds: the kinds table over the intake's fakes, the fields of
// older and version 4 links, the shut vault and the failures that read as a
// stranger.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../intake/intake_kit.h"
#include "contacts/link_kinds.h"

namespace velmo::contacts {
namespace {

using namespace intake_test;

class KindsFakeRows final : public KinRows {
 public:
  db::Rows rows;
  bool fails = false;
  rt::Task<db::Rows> contactsNamedWith(std::string text) override {
    if (fails) return rt::failedWith<db::Rows>(std::runtime_error("rows unreadable"));
    db::Rows named;
    for (const auto& r : rows)
      if (r["nickname"].text().find(text) != std::string::npos) named.push_back(r);
    return rt::ready(named);
  }
};

db::Row kindsRow(const std::string& id, const std::string& nickname, int accepted = 1, int blocked = 0,
                 int verified = 0) {
  db::Row r;
  r.set("wrem_id", id);
  if (!nickname.empty()) r.set("nickname", nickname);
  r.set("accepted", accepted);
  r.set("blocked", blocked);
  r.set("verified", verified);
  return r;
}

struct KindsWorld {
  std::shared_ptr<IntakeFakeNeeds> needs = std::make_shared<IntakeFakeNeeds>();
  std::shared_ptr<IntakeFakeHost> host = std::make_shared<IntakeFakeHost>();
  std::shared_ptr<KindsFakeRows> all = std::make_shared<KindsFakeRows>();
  LinkKinds kinds{needs, host, all};

  // A contact row both as the session's row of the id and in the list of rows.
  void keep(const db::Row& row) {
    host->rows[row["wrem_id"].text()] = row;
    all->rows.push_back(row);
  }
  KinAnswer kin(const std::string& link, HiddenTest hidden = {}) { return run(kinds.linkKinOf(link, hidden)); }
};

const std::string kLink = v1Link(kId, 'a');

TEST(LinkKinds, KindsTable) {
  struct Case {
    const char* what;
    std::function<void(KindsWorld&)> set;
    KinAnswer want;
  };
  const std::vector<Case> cases = {
      {"nothing known", [](KindsWorld&) {}, {LinkKin::stranger, kId}},
      {"accepted, same key bound, nickname trimmed",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "  Ann\xC2\xA0"));
         w.needs->bound[kId] = keyOf('a');
       },
       {LinkKin::kept, "Ann"}},
      {"accepted, nothing bound, no nickname", [](KindsWorld& w) { w.keep(kindsRow(kId, "")); },
       {LinkKin::kept, kId}},
      {"accepted but blocked is no kept", [](KindsWorld& w) { w.keep(kindsRow(kId, "Ann", 1, 1)); },
       {LinkKin::stranger, kId}},
      {"accepted but blocked falls to the look-alike test",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann", 1, 1));
         w.keep(kindsRow("other-fox-lake", " amber-fox-lake "));
       },
       {LinkKin::lookalike, kId}},
      {"a request (not accepted)", [](KindsWorld& w) { w.keep(kindsRow(kId, "Ann", 0)); },
       {LinkKin::stranger, kId}},
      {"nothing bound and a tombstone", [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann"));
         w.needs->tombs.insert(kId);
       },
       {LinkKin::claimed, kId}},
      {"the same key bound wins over a tombstone",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann"));
         w.needs->bound[kId] = keyOf('a');
         w.needs->tombs.insert(kId);
       },
       {LinkKin::kept, "Ann"}},
      {"another contact goes by the id", [](KindsWorld& w) { w.keep(kindsRow("other-fox-lake", "amber-fox-lake")); },
       {LinkKin::lookalike, kId}},
      {"the id's own row does not make it a look-alike",
       [](KindsWorld& w) { w.keep(kindsRow(kId, "amber-fox-lake", 0)); },
       {LinkKin::stranger, kId}},
      {"another key, name kept, verified",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann", 1, 0, 1));
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::kept;
       },
       {LinkKin::verified, "Ann"}},
      {"another key, name kept, not verified",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann"));
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::kept;
       },
       {LinkKin::otherKey, "Ann"}},
      {"another key, name held with a question",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann"));
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::ask;
       },
       {LinkKin::claimed, "Ann"}},
      {"another key, name free",
       [](KindsWorld& w) {
         w.keep(kindsRow(kId, "Ann"));
         w.needs->bound[kId] = keyOf('b');
         w.needs->holds[kId] = IntakeNameHold::free;
       },
       {LinkKin::stranger, kId}},
  };
  for (const auto& c : cases) {
    KindsWorld w;
    c.set(w);
    EXPECT_EQ(w.kin(kLink), c.want) << c.what;
  }
}

TEST(LinkKinds, KeyOfTheLink) {
  // The xpub is read in lower case: an upper-case xpub of the bound key is the same key.
  {
    KindsWorld w;
    w.keep(kindsRow(kId, "Ann"));
    w.needs->bound[kId] = keyOf('\xab');
    std::string xpub = xpubOf('\xab');
    for (auto& ch : xpub) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string upper = "velmo://share?id=" + kId + "&onion=abc.onion&xpub=" + xpub;
    EXPECT_EQ(w.kin(upper), (KinAnswer{LinkKin::kept, "Ann"}));
  }
  // A link without a key while a key is bound: the name counts as kept.
  {
    KindsWorld w;
    w.keep(kindsRow(kId, "Ann"));
    w.needs->bound[kId] = keyOf('b');
    w.needs->holds[kId] = IntakeNameHold::free;  // never asked without a key
    const std::string noKey = "velmo://share?id=" + kId + "&onion=abc.onion&xpub=zz";
    EXPECT_EQ(w.kin(noKey), (KinAnswer{LinkKin::otherKey, "Ann"}));
  }
  // A bundle's key is the link's key (a version 3 link).
  {
    KindsWorld w;
    w.keep(kindsRow(kId, "Ann"));
    w.needs->bound[kId] = keyOf('q');
    const std::string v3 = "velmo://share?v=3&id=" + kId + "&onion=abc.onion&bundle=goodq";
    EXPECT_EQ(w.kin(v3), (KinAnswer{LinkKin::kept, "Ann"}));
  }
}

TEST(LinkKinds, PartsOfLinks) {
  KindsWorld w;
  const std::string v4 = "velmo://share?v=4&i=x";
  auto inv = inviteOf('f', 'a');
  w.needs->invites["x"] = inv;
  w.needs->idsOfFace[rt::toHex(*inv.edPublic)] = kId;
  auto parts = w.kinds.linkPartsOf(v4);
  ASSERT_TRUE(parts);
  EXPECT_EQ((*parts)["id"], kId);
  EXPECT_EQ((*parts)["v"], "4");
  EXPECT_EQ((*parts)["xpub"], xpubOf('a'));

  // Without a bundle block the fields still come.
  auto bare = inviteOf('f', 'a', false);
  w.needs->invites["bare"] = bare;
  auto bareParts = w.kinds.linkPartsOf("velmo://share?v=4&i=bare");
  ASSERT_TRUE(bareParts);
  EXPECT_EQ((*bareParts)["id"], kId);

  // A refused invite, an unreadable link: nothing, and no trace.
  w.needs->faults["old"] = InviteFault::expired;
  EXPECT_FALSE(w.kinds.linkPartsOf("velmo://share?v=4&i=old"));
  EXPECT_FALSE(w.kinds.linkPartsOf("velmo://share?v=4&i=unknown"));
  EXPECT_FALSE(w.kinds.linkPartsOf("hello there"));
  EXPECT_TRUE(w.host->traces.empty());

  // An older link's fields.
  auto v1 = w.kinds.linkPartsOf(kLink);
  ASSERT_TRUE(v1);
  EXPECT_EQ((*v1)["v"], "1");

  // Unreadable links are strangers with an empty text, read before any wait.
  EXPECT_EQ(w.kin("velmo://share?v=4&i=old"), (KinAnswer{LinkKin::stranger, ""}));
  EXPECT_EQ(std::count(w.host->log.begin(), w.host->log.end(), "afterClose"), 0);
}

TEST(LinkKinds, ShutVaultAndDecoy) {
  // Hidden in the shut vault: a stranger, after the close work of chats.
  {
    KindsWorld w;
    w.keep(kindsRow(kId, "Ann"));
    w.needs->hiddenShut.insert(kId);
    EXPECT_EQ(w.kin(kLink), (KinAnswer{LinkKin::stranger, kId}));
    EXPECT_EQ(w.host->log, (std::vector<std::string>{"afterClose"}));
    // A test of its own replaces the default one.
    EXPECT_EQ(w.kin(kLink, [](std::string) { return rt::ready(false); }), (KinAnswer{LinkKin::kept, "Ann"}));
  }
  // The decoy neither waits nor asks the vault.
  {
    KindsWorld w;
    w.host->quietNow = true;
    w.keep(kindsRow(kId, "Ann"));
    w.needs->hiddenShut.insert(kId);
    EXPECT_EQ(w.kin(kLink), (KinAnswer{LinkKin::kept, "Ann"}));
    EXPECT_TRUE(w.host->log.empty());
  }
}

TEST(LinkKinds, FailuresReadAsStranger) {
  struct Case {
    const char* what;
    std::function<void(KindsWorld&)> set;
  };
  const std::vector<Case> cases = {
      {"close work fails", [](KindsWorld& w) { w.host->closeFails = true; }},
      {"contact rows fail", [](KindsWorld& w) { w.all->fails = true; }},
  };
  for (const auto& c : cases) {
    KindsWorld w;
    w.keep(kindsRow("someone-else-here", "x"));
    c.set(w);
    EXPECT_EQ(w.kin(kLink), (KinAnswer{LinkKin::stranger, kId})) << c.what;
    ASSERT_EQ(w.host->traces.size(), 1u) << c.what;
    EXPECT_EQ(w.host->traces[0], "link kin: runtime_error") << c.what;
  }
}

TEST(LinkKinds, TrimmedNames) {
  EXPECT_EQ(kinTrimmed("  a b \t"), "a b");
  EXPECT_EQ(kinTrimmed("\xE2\x80\x83name\xE3\x80\x80"), "name");
  EXPECT_EQ(kinTrimmed(" \xC2\xA0 "), "");
  EXPECT_EQ(kinTrimmed("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace velmo::contacts
