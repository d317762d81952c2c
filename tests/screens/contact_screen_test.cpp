// A contact's page without its drawing: what shows before the first load,
// pending switches, the name cleared, the one-time compare card, the chat's
// age, what a blocked contact offers, the load generation, and a photo picked
// across a change of databases.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/avatar.h"
#include "controls/face_view.h"
#include "app/db/container.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/contact_screen_model.h"
#include "screens/contact_screen.h"
#include "screens/contact_screen_ports.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "tests/ui/support.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

db::Row contactRowOf(std::initializer_list<std::pair<const char*, db::Value>> cols) {
  db::Row r;
  for (const auto& [k, v] : cols) r.set(k, v);
  return r;
}

// The trust pages' reads as a contact's page asks them.
class PageTrust final : public TrustNeighbours {
 public:
  std::optional<std::string> key = std::string(64, 'b');
  bool held = false;
  std::optional<std::int64_t> heal;
  std::vector<std::string> calls;
  rt::Task<std::string> ownKeyFor(std::string) override { co_return std::string(64, 'a'); }
  rt::Task<std::optional<std::string>> heldKey(std::string) override { co_return key; }
  rt::Task<bool> isVerified(std::string) override { co_return false; }
  rt::Task<std::optional<db::Row>> contact(std::string) override { co_return std::nullopt; }
  rt::Task<bool> keyHeld(std::string) override { co_return held; }
  rt::Task<std::optional<std::int64_t>> healHold(std::string) override { co_return heal; }
  rt::Task<std::set<std::string>> heldPeers() override { co_return std::set<std::string>{}; }
  rt::Task<bool> setVerified(std::string, bool, std::string) override { co_return false; }
  rt::Task<void> acceptNewKey(std::string) override { co_return; }
  rt::Task<void> releaseHealHold(std::string) override {
    calls.push_back("releaseHealHold");
    heal.reset();
    co_return;
  }
  void refreshContacts() override {}
  void drainOutbox() override { calls.push_back("drainOutbox"); }
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  bool devId(const std::string& p) override { return p.rfind("dev:", 0) == 0; }
  ui::El notThemFold(const std::string&, const std::string&, bool) override { return nullptr; }
};

// The session of one contact; a read of the row can be held back to finish
// out of order.
class PageSession final : public NeutralContactNeighbours {
 public:
  std::shared_ptr<PageTrust> t = std::make_shared<PageTrust>();
  std::optional<db::Row> row;
  db::Rows vouches, media;
  std::optional<std::int64_t> firstAt;
  std::optional<ContactSeen> seenEntry;
  bool asks = true;
  bool holdRows = false;
  std::deque<std::pair<rt::Completer<std::optional<db::Row>>, std::optional<db::Row>>> heldRows;
  std::vector<std::string> calls;
  std::string stamp = "everyday";
  std::int64_t now = 400LL * 86'400'000;
  bool photoSetHere = false;
  bool vault = false, inVault = false, moves = true;
  std::vector<bool> hides;
  // The window's secrecy as the page's pacer drives it: "on@ms" / "off@ms".
  std::vector<std::string> secrecy;
  int secure = 0;
  std::optional<SharedMediaAsk> mediaAsked;
  std::vector<std::string> galleryOpened;

  std::shared_ptr<TrustNeighbours> trust() override { return t; }
  rt::Task<std::optional<db::Row>> contact(std::string) override {
    if (!holdRows) return rt::ready(row);
    heldRows.emplace_back(rt::Completer<std::optional<db::Row>>(), row);
    return heldRows.back().first.task();
  }
  rt::Task<db::Rows> vouchesFor(std::string) override { return rt::ready(vouches); }
  rt::Task<db::Rows> mediaFor(std::string) override { return rt::ready(media); }
  rt::Task<std::optional<std::int64_t>> firstMessageAt(std::string) override { return rt::ready(firstAt); }
  rt::Task<bool> ownPhoto(std::string) override { return rt::ready(photoSetHere); }
  rt::Task<void> setNameCheck(std::string, std::int64_t v) override {
    calls.push_back("setNameCheck " + std::to_string(v));
    if (row) row->set("name_check", db::Value(v));
    co_return;
  }
  rt::Task<void> setNickname(std::string, std::optional<std::string> name) override {
    calls.push_back("setNickname " + name.value_or("(none)"));
    if (row) row->set("nickname", name ? db::Value(*name) : db::Value());
    co_return;
  }
  rt::Task<void> setPinned(std::string, bool on) override {
    calls.push_back(std::string("setPinned ") + (on ? "on" : "off"));
    co_await rt::sleepMs(5);
    if (row) row->set("pinned", db::Value(std::int64_t(on ? 1 : 0)));
  }
  bool nameAsks(const db::Row&) override { return asks; }
  rt::Task<void> mute(std::string) override {
    calls.push_back("mute");
    co_await rt::sleepMs(5);
    if (row) row->set("muted", db::Value(std::int64_t(1)));
  }
  rt::Task<void> unblock(std::string) override {
    calls.push_back("unblock");
    if (row) row->set("blocked", db::Value(std::int64_t(0)));
    co_return;
  }
  rt::Task<void> block(std::string) override {
    calls.push_back("block");
    co_return;
  }
  rt::Task<void> deleteConversation(std::string) override {
    calls.push_back("deleteConversation");
    co_return;
  }
  rt::Task<void> setChatShots(std::string, bool on) override {
    if (row) row->set("shots_on", db::Value(std::int64_t(on ? 1 : 0)));
    co_return;
  }
  std::optional<std::string> statusLine(bool, bool blocked, bool, const std::vector<std::string>& names) override {
    if (blocked) return std::string("Blocked");
    if (!names.empty()) return "Vouched for by " + names.front();
    return std::nullopt;
  }
  void refreshContacts() override { calls.push_back("refreshContacts"); }
  std::optional<ContactSeen> seen(const std::string&) override { return seenEntry; }
  rt::Subscription listenState(std::function<void()>) override { return {}; }
  std::int64_t nowMs() override { return now; }
  std::string sessionStamp() override { return stamp; }
  rt::Task<bool> setContactPhoto(std::string, std::optional<std::vector<std::uint8_t>> p) override {
    calls.push_back(p ? "photo stored" : "photo removed");
    photoSetHere = p.has_value();
    co_return true;
  }
  void forceSecure(bool on) override {
    secure += on ? 1 : -1;
    secrecy.push_back(std::string(on ? "on@" : "off@") + std::to_string(rt::appClock().monoMs()));
  }
  bool vaultOpen() override { return vault; }
  bool hidden(const std::string&) override { return inVault; }
  rt::Task<bool> moveHiddenChat(ui::BuildContext&, std::string, bool hide) override {
    hides.push_back(hide);
    co_return moves;
  }
  ui::El sharedMedia(const SharedMediaAsk& ask) override {
    mediaAsked = ask;
    return ui::semanticsLabel("shared media " + std::to_string(ask.count), ui::sizedBox(10, 10));
  }
  rt::Task<void> openGallery(ui::BuildContext&, std::vector<std::string> paths, std::set<std::string> locked,
                             std::string name) override {
    galleryOpened.push_back(name + ": " + std::to_string(paths.size()) + " paths, " + std::to_string(locked.size()) +
                            " secure");
    co_return;
  }
  bool called(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
  void finishRows() {
    auto held = std::move(heldRows);
    heldRows.clear();
    for (auto& [c, r] : held) c.complete(r);
  }
};

db::Row plainRow() {
  return contactRowOf({{"wrem_id", db::Value("ana")},
                       {"nickname", db::Value("Ana")},
                       {"accepted", db::Value(std::int64_t(1))},
                       {"name_check", db::Value(std::int64_t(1))}});
}

struct PageFlow {
  explicit PageFlow(std::string id = "ana", bool support = false) : id(std::move(id)), support(support) {}
  void open() {
    flow = std::make_unique<ContactFlow>(n, ContactInputs{.contactId = id, .faceKey = id, .support = support},
                                         [this] { ++changes; });
  }
  void loadNow() {
    auto loading = flow->load();
    clock->advance(10);
    ASSERT_TRUE(loading.done());
  }
  ~PageFlow() {
    flow.reset();
    n->finishRows();
    clock->flush();
  }
  rt::ScopedVirtualClock clock;
  std::string id;
  bool support;
  std::shared_ptr<PageSession> n = std::make_shared<PageSession>();
  std::unique_ptr<ContactFlow> flow;
  int changes = 0;
};

}  // namespace

TEST(ContactModel, BeforeTheFirstLoadThePreviewSpeaksAndWithoutEitherEveryFlagIsOff) {
  ContactModel seen({.contactId = "ana"}, ContactSeen{.nickname = "Ana B", .verified = true, .muted = true,
                                                      .badge = "patron"});
  EXPECT_EQ(seen.name(), "Ana B");
  EXPECT_TRUE(seen.showsIdLine());
  EXPECT_TRUE(seen.verified());
  EXPECT_TRUE(seen.muteShown());
  EXPECT_FALSE(seen.pinShown());
  EXPECT_EQ(seen.badge(), "patron");
  EXPECT_FALSE(seen.statsShown()) << "no statistics before the first load";
  EXPECT_TRUE(seen.accepted());

  ContactModel known({.contactId = "ana", .knownName = "From the chat"}, ContactSeen{.nickname = "Ana B"});
  EXPECT_EQ(known.name(), "From the chat") << "the opener's name first";

  ContactModel none({.contactId = "ana"}, std::nullopt);
  EXPECT_EQ(none.name(), "ana");
  EXPECT_FALSE(none.showsIdLine());
  EXPECT_TRUE(none.accepted()) << "accepted counts as true without a row";
  for (const char* col : {"verified", "blocked", "muted", "pinned", "archived"}) EXPECT_FALSE(none.flag(col)) << col;
}

TEST(ContactModel, AgeInItsShortForms) {
  constexpr std::int64_t day = 86'400'000;
  const std::int64_t now = 1000 * day;
  struct Case {
    std::int64_t ago;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{0, "Today"},
                                         {day - 1, "Today"},
                                         {day, "1d"},
                                         {29 * day, "29d"},
                                         {30 * day, "1mo"},
                                         {364 * day, "12mo"},
                                         {365 * day, "1y"},
                                         {800 * day, "2y"}}) {
    EXPECT_EQ(contactAge(now - c.ago, now), c.text) << c.ago / day << " days";
  }
}

TEST(ContactModel, ABlockedContactOffersNoShotsHeldKeyCompareOrHideRow) {
  ContactModel m({.contactId = "ana"}, std::nullopt);
  db::Row r = plainRow();
  r.set("blocked", db::Value(std::int64_t(1)));
  m.loadDone(m.startLoad(), {.row = r, .keyHeld = true, .compare = true});
  EXPECT_TRUE(m.blocked());
  EXPECT_FALSE(m.shotsRow(false));
  EXPECT_FALSE(m.heldCardShown());
  EXPECT_FALSE(m.compareShown());
  EXPECT_FALSE(m.hideRow(true));

  ContactModel open({.contactId = "ana"}, std::nullopt);
  open.loadDone(open.startLoad(), {.row = plainRow(), .keyHeld = true});
  EXPECT_TRUE(open.shotsRow(false));
  EXPECT_TRUE(open.heldCardShown());
  EXPECT_TRUE(open.hideRow(true));
  EXPECT_FALSE(open.hideRow(false)) << "only while the vault is open";
  EXPECT_FALSE(open.shotsRow(true)) << "not for the developers chat";
}

TEST(ContactModel, ThePhotoRowOnTheDesktopOnlyWithAPhotoSetHere) {
  struct Case {
    bool desktop, own, support, dev, shown;
  };
  for (const Case& c : std::vector<Case>{{true, false, false, false, false},
                                         {true, true, false, false, true},
                                         {false, false, false, false, true},
                                         {true, true, true, false, false},
                                         {true, true, false, true, false}}) {
    ContactModel m({.contactId = "ana", .support = c.support}, std::nullopt);
    m.loadDone(m.startLoad(), {.row = plainRow(), .ownPhoto = c.own});
    EXPECT_EQ(m.photoRow(c.desktop, c.dev), c.shown)
        << c.desktop << c.own << c.support << c.dev;
  }
}

TEST(ContactModel, CompareMayAskOnlyForAnUncheckedQuietContact) {
  struct Case {
    const char* what;
    std::int64_t nameCheck = 1;
    bool asks = true, held = false, support = false;
    std::int64_t keyChanged = 0, blocked = 0;
    std::string id = "ana";
    bool expected = true;
  };
  for (const Case& c : std::vector<Case>{{.what = "plain"},
                                         {.what = "offered before", .nameCheck = 9, .expected = false},
                                         {.what = "name does not ask", .asks = false, .expected = false},
                                         {.what = "key held", .held = true, .expected = false},
                                         {.what = "support inbox", .support = true, .expected = false},
                                         {.what = "key changed", .keyChanged = 1, .expected = false},
                                         {.what = "blocked", .blocked = 1, .expected = false},
                                         {.what = "developers", .id = "dev:velmo", .expected = false}}) {
    db::Row r = contactRowOf({{"wrem_id", db::Value(c.id)},
                              {"name_check", db::Value(c.nameCheck)},
                              {"key_changed", db::Value(c.keyChanged)},
                              {"blocked", db::Value(c.blocked)}});
    EXPECT_EQ(compareMayAsk(r, c.asks, c.held, c.support), c.expected) << c.what;
  }
}

// ---- The flow --------------------------------------------------------------------------------------------------------

TEST(ContactFlow, TheCompareCardShowsOnlyOnTheVisitThatSetTheBit) {
  PageFlow first;
  first.n->row = plainRow();
  first.open();
  first.loadNow();
  EXPECT_TRUE(first.flow->model().compareShown());
  EXPECT_TRUE(first.n->called("setNameCheck 9"));
  first.loadNow();
  EXPECT_TRUE(first.flow->model().compareShown()) << "a later load of the same visit keeps it";
  first.flow->model().later();
  EXPECT_FALSE(first.flow->model().compareShown());

  PageFlow again;
  again.n->row = first.n->row;  // the bit stays in the row
  again.open();
  again.loadNow();
  EXPECT_FALSE(again.flow->model().compareShown());

  PageFlow noKey;
  noKey.n->row = plainRow();
  noKey.n->t->key.reset();
  noKey.open();
  noKey.loadNow();
  EXPECT_FALSE(noKey.flow->model().compareShown()) << "no key a number could be computed from";
  EXPECT_FALSE(noKey.n->called("setNameCheck 9"));
}

TEST(ContactFlow, OnlyTheNewestStartedLoadIsApplied) {
  PageFlow p;
  p.n->row = plainRow();
  p.n->holdRows = true;
  p.open();
  auto older = p.flow->load();
  p.n->row->set("nickname", db::Value("Renamed"));
  auto newer = p.flow->load();
  ASSERT_EQ(p.n->heldRows.size(), 2u);
  // The newer read finishes first, then the older one.
  auto second = std::move(p.n->heldRows.back());
  p.n->heldRows.pop_back();
  second.first.complete(second.second);
  p.clock->advance(1);
  EXPECT_EQ(p.flow->model().name(), "Renamed");
  p.n->finishRows();
  p.clock->advance(1);
  EXPECT_TRUE(older.done());
  EXPECT_EQ(p.flow->model().name(), "Renamed") << "the older answer does not overwrite the newer one";
}

TEST(ContactFlow, ATogglesChosenValueShowsAtOnceUntilItsReloadLands) {
  PageFlow p;
  p.n->row = plainRow();
  p.open();
  p.loadNow();
  EXPECT_FALSE(p.flow->model().muteShown());
  auto muting = p.flow->toggle(ContactModel::Switch::mute);
  EXPECT_TRUE(p.flow->model().muteShown()) << "shown before the write finished";
  EXPECT_FALSE(p.n->row->has("muted"));
  auto pinning = p.flow->toggle(ContactModel::Switch::pin);
  EXPECT_TRUE(p.flow->model().pinShown());
  p.clock->advance(20);
  ASSERT_TRUE(muting.done());
  ASSERT_TRUE(pinning.done());
  EXPECT_TRUE(p.flow->model().muteShown()) << "now from the row";
  EXPECT_TRUE(p.flow->model().pinShown());
  EXPECT_TRUE(p.n->called("refreshContacts")) << "pinning refreshes the chat list";
}

TEST(ContactFlow, ClearingTheNameStoresNoneAndShowsTheId) {
  for (const std::string typed : {"", "   \t"}) {
    PageFlow p;
    p.n->row = plainRow();
    p.open();
    p.loadNow();
    ASSERT_TRUE(p.flow->model().showsIdLine());
    auto renaming = p.flow->rename(typed);
    p.clock->advance(5);
    ASSERT_TRUE(renaming.done());
    EXPECT_TRUE(p.n->called("setNickname (none)")) << "'" << typed << "'";
    EXPECT_EQ(p.flow->model().name(), "ana");
    EXPECT_FALSE(p.flow->model().showsIdLine());
  }
  PageFlow p;
  p.n->row = plainRow();
  p.open();
  p.loadNow();
  auto renaming = p.flow->rename("  Ana Maria ");
  p.clock->advance(5);
  EXPECT_TRUE(p.n->called("setNickname Ana Maria"));
  EXPECT_EQ(p.flow->model().name(), "Ana Maria");
}

TEST(ContactFlow, ABlockedContactUnblocksWithoutAskingAndReloads) {
  PageFlow p;
  p.n->row = plainRow();
  p.n->row->set("blocked", db::Value(std::int64_t(1)));
  p.open();
  p.loadNow();
  ASSERT_TRUE(p.flow->model().blocked());
  auto unblocking = p.flow->unblock();
  p.clock->advance(5);
  ASSERT_TRUE(unblocking.done());
  EXPECT_TRUE(p.n->called("unblock"));
  EXPECT_FALSE(p.flow->model().blocked());
}

TEST(ContactFlow, APhotoPickedAcrossASessionChangeIsDropped) {
  PageFlow p;
  p.n->row = plainRow();
  p.open();
  p.loadNow();
  const std::string stamp = p.n->sessionStamp();
  p.n->stamp = "everyday+vault";
  auto late = p.flow->photoPicked(stamp, {1, 2, 3});
  ASSERT_TRUE(late.done());
  EXPECT_FALSE(late.get());
  EXPECT_FALSE(p.n->called("photo stored"));
  EXPECT_FALSE(p.flow->model().ownPhoto());
  auto fresh = p.flow->photoPicked(p.n->sessionStamp(), {1, 2, 3});
  ASSERT_TRUE(fresh.done());
  EXPECT_TRUE(fresh.get());
  EXPECT_TRUE(p.flow->model().ownPhoto());
}

TEST(ContactFlow, VouchNamesAndMediaFromTheLoad) {
  PageFlow p;
  p.n->row = plainRow();
  p.n->vouches = {contactRowOf({{"voucher_id", db::Value("bo")}, {"nickname", db::Value("Bo")}}),
                  contactRowOf({{"voucher_id", db::Value("cy")}})};
  p.n->media = {contactRowOf({{"media_path", db::Value("m/2")}, {"secure", db::Value(std::int64_t(1))}}),
                contactRowOf({{"media_path", db::Value("m/1")}})};
  p.n->firstAt = 5;
  p.open();
  p.loadNow();
  EXPECT_EQ(p.flow->model().vouchNames(), (std::vector<std::string>{"Bo", "cy"}));
  EXPECT_EQ(p.flow->model().media(), (std::vector<std::string>{"m/2", "m/1"}));
  EXPECT_EQ(p.flow->model().secure(), std::set<std::string>{"m/2"});
  EXPECT_EQ(p.flow->model().firstAt(), 5);
  EXPECT_TRUE(p.flow->model().statsShown());
}

TEST(ContactFlow, AfterTheSafetyNumberAKnownHealHoldIsReleasedAndTheOutboxDrained) {
  PageFlow p;
  p.n->row = plainRow();
  p.n->t->held = false;
  p.n->t->heal = 2;
  p.open();
  p.loadNow();
  auto checked = p.flow->numberChecked(p.flow->model().heal());
  p.clock->advance(5);
  ASSERT_TRUE(checked.done());
  EXPECT_EQ(p.n->t->calls, (std::vector<std::string>{"drainOutbox"}))
      << "the heal of a contact whose key is not held was never shown, so nothing is released";

  PageFlow h;
  h.n->row = plainRow();
  h.n->t->held = true;
  h.n->t->heal = 1;
  h.open();
  h.loadNow();
  ASSERT_EQ(h.flow->model().heal(), 1);
  h.n->t->held = false;  // verified again with the new key on the page
  auto again = h.flow->numberChecked(h.flow->model().heal());
  h.clock->advance(5);
  EXPECT_EQ(h.n->t->calls, (std::vector<std::string>{"releaseHealHold", "drainOutbox"}));
}

// The phone form: on the desktop no chat's rule blocks, so the page never asks.
TEST(ContactFlow, TheScreenshotPacerAsksAtOnceAtTheStartAndAfterAChangeAndPacesReloads) {
  struct PhoneNaming {
    PhoneNaming() { db::setDesktopNaming(false); }
    ~PhoneNaming() { db::setDesktopNaming(true); }
  } phone;
  PageFlow h;
  h.n->seenEntry = ContactSeen{.shotsBlocked = true};
  h.n->row = plainRow();
  h.n->row->set("shots_on", db::Value(std::int64_t(1)));
  h.n->row->set("shots_can", db::Value(std::int64_t(1)));
  h.open();
  EXPECT_EQ(h.n->secrecy, (std::vector<std::string>{"on@0"})) << "the chat list's entry blocks: at once";
  h.loadNow();
  EXPECT_EQ(h.n->secure, 1) << "the row blocks as well: nothing changes";

  // The rule went off elsewhere: the reload lifts the block only after the settling time.
  h.n->row->set("shots_on", db::Value(std::int64_t(0)));
  h.loadNow();
  EXPECT_EQ(h.n->secure, 1);
  h.clock->advance(5000);
  EXPECT_EQ(h.n->secrecy, (std::vector<std::string>{"on@0", "off@5000"}));

  // The user's own change applies at once in both directions.
  auto on = h.flow->toggle(ContactModel::Switch::shots);
  h.clock->flush();
  EXPECT_EQ(h.n->secure, 1);
  auto off = h.flow->toggle(ContactModel::Switch::shots);
  h.clock->flush();
  EXPECT_EQ(h.n->secure, 0) << "a change of the user's lifts the block at once";
  EXPECT_EQ(h.n->secrecy.back(), "off@" + std::to_string(h.clock->monoMs()));

  // The page that goes gives a block it holds back.
  h.n->row->set("shots_on", db::Value(std::int64_t(1)));
  h.loadNow();
  EXPECT_EQ(h.n->secure, 1);
  h.flow.reset();
  EXPECT_EQ(h.n->secure, 0);
}

TEST(ContactFlow, OnTheDesktopTheScreenshotPacerNeverAsks) {
  PageFlow h;
  h.n->row = plainRow();
  h.n->row->set("shots_on", db::Value(std::int64_t(1)));
  h.n->row->set("shots_can", db::Value(std::int64_t(1)));
  h.open();
  h.loadNow();
  auto toggled = h.flow->toggle(ContactModel::Switch::shots);
  h.clock->advance(6000);
  EXPECT_TRUE(h.n->secrecy.empty());
}

// ---- The page ----------------------------------------------------------------------------------------------------------

namespace {

// A first page with the contact page pushed over it.
struct ContactPage {
  explicit ContactPage(std::function<void(PageSession&)> setUp = {}) : host(ui::Size(1000, 900)) {
    ui::Platform::setDesktop(true);
    n->row = plainRow();
    if (setUp) setUp(*n);
    host.setRoot(ui::make<ui::Navigator>(
        ui::Key(nav), {.initialRoutes = {ui::pageRoute(
                           [](ui::BuildContext&) { return ui::semanticsLabel("first page", ui::sizedBox(10, 10)); })}}));
    host.settle();
    rt::detach(nav.currentState<ui::NavigatorState>()->push(contactRoute(n, {.contactId = "ana", .faceKey = "ana"})),
               "push");
    settle();
  }
  ~ContactPage() {
    host.setRoot(nullptr);
    host.settle();
    n->finishRows();
    clock->flush();
    ui::Platform::setDesktop(false);
  }
  void settle() {
    host.advance(700);
    host.settle();
  }
  bool shows(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  // Taps the control of that name, scrolling it up from under the bottom bar first.
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    for (int i = 0; r && r->bottom > 820 && i < 20; ++i) {
      host.scroll(ui::Offset(500, 450), ui::Offset(0, 200));
      settle();
      r = host.rectOfLabel(label);
    }
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    settle();
  }
  bool onFirstPage() { return nav.currentState<ui::NavigatorState>()->current()->isFirst(); }
  // Taps the last control of that name in reading order (a sheet's, above the page).
  void tapLast(const std::string& label) {
    std::optional<ui::Rect> at;
    std::function<void(const std::vector<ui::a11y::SemanticsNode>&)> walk =
        [&](const std::vector<ui::a11y::SemanticsNode>& nodes) {
          for (const auto& node : nodes) {
            if (node.name == label) at = node.rect;
            walk(node.children);
          }
        };
    walk(ui::a11y::semanticsTree(host.view()));
    ASSERT_TRUE(at) << label;
    host.tap(at->center());
    settle();
  }
  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host;
  ui::GlobalKey nav{"contact nav"};
  std::shared_ptr<PageSession> n = std::make_shared<PageSession>();
};

}  // namespace

TEST(ContactScreen, BeforeTheLoadThePreviewShowsAndMessageAndVerifyKeysWork) {
  {
    ContactPage p([](PageSession& s) {
      s.holdRows = true;
      s.seenEntry = ContactSeen{.nickname = "Ana B", .muted = true};
    });
    EXPECT_TRUE(p.shows("Ana B"));
    for (const char* label : {"Message", "Verify keys", "Mute", "Pin to top", "Block", "Delete chat"})
      EXPECT_TRUE(p.shows(label)) << label;
    EXPECT_FALSE(p.shows("Chatting")) << "no statistics before the first load";
    p.tap("Verify keys");
    EXPECT_TRUE(p.shows("Safety number"));
    p.tap("Back");
    EXPECT_FALSE(p.onFirstPage());
    p.tap("Message");
    EXPECT_TRUE(p.onFirstPage()) << "Message returns to where the page was opened from";
  }
}

TEST(ContactScreen, ABlockedContactUnblocksWithoutAskingAndOffersNoShotsRow) {
  ContactPage p([](PageSession& s) {
    s.row = plainRow();
    s.row->set("blocked", db::Value(std::int64_t(1)));
  });
  EXPECT_TRUE(p.shows("Unblock"));
  EXPECT_FALSE(p.shows("Block screenshots"));
  EXPECT_FALSE(p.shows("Compare the safety number"));
  p.tap("Unblock");
  EXPECT_TRUE(p.n->called("unblock"));
  EXPECT_FALSE(p.shows("Are you sure")) << "no confirmation";
  EXPECT_TRUE(p.shows("Block"));
  EXPECT_TRUE(p.shows("Block screenshots"));
}

TEST(ContactScreen, BlockAndDeleteConfirmAndReturnToTheFirstPage) {
  {
    ContactPage p;
    p.tap("Block");
    EXPECT_TRUE(p.shows("Block Ana?"));
    EXPECT_FALSE(p.n->called("block"));
    p.tapLast("Block");
    EXPECT_TRUE(p.n->called("block"));
    EXPECT_TRUE(p.onFirstPage());
  }
  {
    ContactPage p;
    p.tap("Delete chat");
    EXPECT_TRUE(p.shows("Delete this chat?"));
    p.tapLast("Delete");
    EXPECT_TRUE(p.onFirstPage());
    EXPECT_TRUE(p.n->called("deleteConversation"));
    EXPECT_TRUE(p.n->called("refreshContacts"));
  }
}

TEST(ContactScreen, GoldenFrameOfAVerifiedContactWithVouchesAndAHeldKey) {
  ContactPage p([](PageSession& s) {
    s.row = plainRow();
    s.row->set("verified", db::Value(std::int64_t(1)));
    s.row->set("note", db::Value("Met at the book fair"));
    s.row->set("supporter_badge", db::Value("patron"));
    s.vouches = {contactRowOf({{"voucher_id", db::Value("bo")}, {"nickname", db::Value("Bo")}})};
    s.firstAt = s.now - 45LL * 86'400'000;
    s.t->held = true;
  });
  uitest::expectGoldenIn(p.host, "tests/screens/goldens", "screens-", "contact-page");
}

TEST(ContactScreen, TheVouchesStatisticOpensTheVouchersSheet) {
  ContactPage p([](PageSession& s) {
    s.vouches = {contactRowOf({{"voucher_id", db::Value("bo")},
                               {"nickname", db::Value("Bo")},
                               {"created_at", db::Value(s.now - 2 * 3'600'000)}}),
                 contactRowOf({{"voucher_id", db::Value("cy-id")}, {"created_at", db::Value(s.now - 86'400'000 * 9)}})};
  });
  ASSERT_TRUE(p.shows("Vouches, 2"));
  EXPECT_FALSE(p.shows("Vouched by 2"));
  p.tap("Vouches, 2");
  EXPECT_TRUE(p.shows("Vouched by 2"));
  EXPECT_TRUE(p.shows("Bo"));
  EXPECT_TRUE(p.shows("cy-id"));
}

namespace {

// The faces' photo store of the page tests (a photo for "ana") and the viewer
// they open, which closes at once.
class PagePhotos final : public controls::AvatarPhotos {
 public:
  explicit PagePhotos(bool has) : has_(has) { controls::installAvatarPhotos(this); }
  ~PagePhotos() override { controls::installAvatarPhotos(nullptr); }
  rt::Notifier& changes() override { return changes_; }
  std::shared_ptr<const std::vector<std::uint8_t>> photoOf(const std::string& seed) override {
    return has_ && seed == "ana" ? photo_ : nullptr;
  }
  ui::El photoFace(std::shared_ptr<const std::vector<std::uint8_t>>, double size, ui::El) override {
    return ui::sizedBox(size, size);
  }

 private:
  bool has_;
  std::shared_ptr<const std::vector<std::uint8_t>> photo_ =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
  rt::Notifier changes_;
};

class PageFaceView final : public controls::FaceViewPort {
 public:
  void forceSecure(bool on) override { secure += on ? 1 : -1; }
  rt::Task<void> openImage(ui::BuildContext&, ui::SourcePtr, controls::FaceOpen how) override {
    opened.push_back(how);
    secureWhileOpen = secure;
    co_return;
  }
  int secure = 0, secureWhileOpen = -1;
  std::vector<controls::FaceOpen> opened;
};

int countOf(ui::HeadlessHost& host, const std::string& label) {
  int n = 0;
  std::function<void(const std::vector<ui::a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
    for (const auto& node : nodes) {
      if (node.name == label) ++n;
      walk(node.children);
    }
  };
  walk(ui::a11y::semanticsTree(host.view()));
  return n;
}

}  // namespace

TEST(ContactScreen, OnTheDesktopThePhotoSetHereCanOnlyBeViewedOrRemoved) {
  PagePhotos photos(true);
  auto view = std::make_shared<PageFaceView>();
  controls::installFaceViewPort(view);
  {
    ContactPage p([](PageSession& s) { s.photoSetHere = true; });
    ASSERT_TRUE(p.shows("Change photo"));
    p.tap("Change photo");
    EXPECT_TRUE(p.shows("A photo for Ana"));
    EXPECT_EQ(countOf(p.host, "View photo"), 2) << "the head's face and the sheet";
    EXPECT_TRUE(p.shows("Remove photo"));
    for (const char* none : {"Take a photo", "Choose a picture file", "Choose from gallery", "Pick a face"})
      EXPECT_FALSE(p.shows(none)) << none;
    p.tapLast("View photo");
    ASSERT_EQ(view->opened.size(), 1u);
    EXPECT_EQ(view->opened[0].label, "Photo of Ana");
    EXPECT_EQ(view->opened[0].tag, "") << "from the sheet the photo does not fly";
    EXPECT_EQ(view->secureWhileOpen, 1);
    EXPECT_EQ(view->secure, 0);

    p.tap("Change photo");
    p.tapLast("Remove photo");
    EXPECT_TRUE(p.n->called("photo removed"));
    EXPECT_FALSE(p.shows("Change photo"));
    EXPECT_FALSE(p.shows("Set a photo")) << "the desktop offers no row without a photo set here";
  }
  controls::installFaceViewPort(nullptr);
}

TEST(ContactScreen, TheHeadsFaceOpensAStoredPhotoFlyingFromItsPlace) {
  auto view = std::make_shared<PageFaceView>();
  controls::installFaceViewPort(view);
  {
    PagePhotos none(false);
    ContactPage p;
    EXPECT_FALSE(p.shows("View photo")) << "no stored photo: the face is not a button";
  }
  {
    PagePhotos photos(true);
    ContactPage p;
    p.tap("View photo");
    ASSERT_EQ(view->opened.size(), 1u);
    EXPECT_EQ(view->opened[0].label, "Photo of Ana");
    EXPECT_EQ(view->opened[0].tag, "face-ana");
    EXPECT_EQ(view->opened[0].radius, ContactScreenMetrics::faceRadius);
  }
  controls::installFaceViewPort(nullptr);
}

TEST(ContactScreen, TheVouchesRowReadsTheStatusLineAndOpensTheSheet) {
  {
    ContactPage p;
    EXPECT_FALSE(p.shows("Vouches")) << "no vouches: no row";
  }
  ContactPage p([](PageSession& s) {
    s.vouches = {contactRowOf({{"voucher_id", db::Value("bo")}, {"nickname", db::Value("Bo")}})};
  });
  EXPECT_TRUE(p.shows("Vouched for by Bo")) << "under the name and as the row's detail";
  p.tap("Vouches");
  EXPECT_TRUE(p.shows("Vouched by"));
  EXPECT_TRUE(p.shows("Bo"));
}

TEST(ContactScreen, TheSharedMediaSectionGetsTheChatsPicturesAndOpensTheGallery) {
  {
    ContactPage p([](PageSession& s) { s.holdRows = true; });
    ASSERT_TRUE(p.n->mediaAsked);
    EXPECT_FALSE(p.n->mediaAsked->loaded) << "before the first load";
    EXPECT_FALSE(p.n->mediaAsked->onOpen) << "nothing to open yet";
  }
  ContactPage p([](PageSession& s) {
    for (int i = 0; i < 3; ++i)
      s.media.push_back(contactRowOf({{"media_path", db::Value("/m/" + std::to_string(i) + ".jpg")},
                                      {"secure", db::Value(std::int64_t(i == 1 ? 1 : 0))}}));
  });
  ASSERT_TRUE(p.n->mediaAsked);
  const SharedMediaAsk& a = *p.n->mediaAsked;
  EXPECT_TRUE(a.loaded);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.paths, (std::vector<std::string>{"/m/0.jpg", "/m/1.jpg", "/m/2.jpg"}));
  EXPECT_EQ(a.secure, (std::set<std::string>{"/m/1.jpg"}));
  EXPECT_TRUE(p.shows("shared media 3")) << "the section is placed on the page";
  ASSERT_TRUE(a.onOpen);
  a.onOpen();
  p.settle();
  EXPECT_EQ(p.n->galleryOpened, (std::vector<std::string>{"Ana: 3 paths, 1 secure"}));
}

TEST(ContactScreen, WhileTheVaultIsOpenTheChatIsHiddenOrShownAgain) {
  {
    ContactPage p;
    EXPECT_FALSE(p.shows("Hide chat")) << "the vault is shut";
  }
  struct Case {
    bool inVault, moves;
    const char* row;
    bool firstPage;
  };
  for (const Case& c : {Case{false, true, "Hide chat", true}, Case{true, true, "Show in chat list", true},
                        Case{false, false, "Hide chat", false}}) {
    SCOPED_TRACE(c.row);
    ContactPage p([&](PageSession& s) {
      s.vault = true;
      s.inVault = c.inVault;
      s.moves = c.moves;
    });
    p.tap(c.row);
    EXPECT_EQ(p.n->hides, (std::vector<bool>{!c.inVault}));
    EXPECT_EQ(p.onFirstPage(), c.firstPage);
  }
}
