#include "app/trust_wiring.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/serving_key.h"
#include "app/db/message_rules.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "controls/face_view.h"
#include "controls/motion.h"
#include "controls/not_them.h"
#include "controls/page_bar.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "screens/blocked_screen.h"
#include "signal/entry.h"
#include "signal/identity_rows.h"
#include "signal/signal_session.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/read_width.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

class AppTrustNeighbours final : public screens::TrustNeighbours {
 public:
  rt::Task<std::string> ownKeyFor(std::string peer) override { return servingXPub(std::move(peer)); }

  rt::Task<std::optional<std::string>> heldKey(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->heldKey(peer);
    co_return co_await reading;
  }
  rt::Task<bool> isVerified(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->isVerified(peer);
    co_return co_await reading;
  }
  rt::Task<std::optional<db::Row>> contact(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->getContact(peer);
    co_return co_await reading;
  }
  rt::Task<bool> keyHeld(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->keyHeld(peer);
    co_return co_await reading;
  }
  rt::Task<std::optional<std::int64_t>> healHold(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->healHold(peer);
    co_return co_await reading;
  }
  rt::Task<std::set<std::string>> heldPeers() override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->heldPeers();
    co_return co_await reading;
  }
  rt::Task<bool> setVerified(std::string peer, bool on, std::string key) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setVerified(peer, on, key);
    co_return co_await writing;
  }
  rt::Task<void> acceptNewKey(std::string peer) override {
    auto accepting = appState().messaging().outbox().acceptNewKey(peer);
    co_await accepting;
  }
  rt::Task<void> releaseHealHold(std::string peer) override {
    db::SessionPtr s = db::currentSession();
    auto releasing = s->releaseHealHold(peer);
    co_await releasing;
  }
  void refreshContacts() override { rt::detach(appState().refreshContacts(), "trust: contacts"); }
  void drainOutbox() override { rt::detach(appState().messaging().outbox().drainOutbox(), "trust: outbox pass"); }
  rt::Subscription listenState(std::function<void()> changed) override {
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(appState(), std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  bool devId(const std::string& peer) override { return db::isDevId(peer) || signal::isDevId(peer); }
  ui::El notThemFold(const std::string& peer, const std::string& key, bool open) override {
    return ui::make<controls::NotThemFold>({.peerId = peer, .key = key, .open = open});
  }
};

class AppBlockedNeighbours final : public screens::BlockedNeighbours {
 public:
  rt::Task<std::set<std::string>> blockedIds() override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->blockedIds();
    co_return co_await reading;
  }
  // The accepted contacts in the list's order, then each other blocked id with its row's name.
  rt::Task<std::vector<screens::ListedContact>> contacts() override {
    db::SessionPtr s = db::currentSession();
    std::vector<screens::ListedContact> out;
    {
      auto reading = s->contacts();
      const db::Rows rows = co_await reading;
      for (const db::Row& r : rows) out.push_back(listed(r, true));
    }
    std::set<std::string> blocked;
    {
      auto reading = s->blockedIds();
      blocked = co_await reading;
    }
    for (const std::string& id : blocked) {
      if (std::any_of(out.begin(), out.end(), [&](const screens::ListedContact& c) { return c.id == id; })) continue;
      auto reading = s->getContact(id);
      const std::optional<db::Row> row = co_await reading;
      if (row) out.push_back(listed(*row, false));
    }
    co_return out;
  }
  rt::Task<std::vector<screens::BlockedKeyEntry>> blockedKeys() override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->blockedKeys();
    const std::vector<db::BlockedKey> keys = co_await reading;
    std::vector<screens::BlockedKeyEntry> out;
    out.reserve(keys.size());
    for (const db::BlockedKey& k : keys) out.push_back({.at = k.at, .x = k.x});
    co_return out;
  }
  rt::Task<void> unblock(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setBlocked(id, false);
    co_await writing;
    rt::detach(appState().refreshContacts(), "blocked page: contacts");
  }
  rt::Task<void> unblockKey(std::string key) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->unblockKey(key);
    co_await writing;
  }
  std::optional<std::string> keyNumber(const std::vector<std::uint8_t>& key) override {
    return signal::keyNumber(signal::ByteView(key.data(), key.size()));
  }
  std::optional<std::int64_t> avatarOf(const std::string& id) override {
    for (const ContactPreview& c : appState().contacts)
      if (c.id == id) return c.avatar;
    return std::nullopt;
  }

 private:
  static screens::ListedContact listed(const db::Row& r, bool accepted) {
    const std::string& nick = r["nickname"].text();
    return {.id = r["wrem_id"].text(),
            .nickname = nick.empty() ? std::nullopt : std::optional<std::string>(nick),
            .accepted = accepted};
  }
};

struct SettingsStandInMetrics {
  static constexpr double side = 20, top = 8, bottom = 32, lineGap = 16;
};

// Until the settings have their page: its stand-in's line and the one row it
// can already offer, "Blocked".
// The settings' row that opens the blocked page (in the desktop's pane).
ui::El blockedRow() {
  using namespace ui;
  return builder([](BuildContext& c) -> El {
    BuildContext* at = &c;
    return make<controls::WremRow>({.title = loc::l10n().settingsBlockedRow(), .onTap = [at] {
                                      auto pushed = wide::deskPush(*at, screens::blockedRoute(appBlockedNeighbours()));
                                      rt::detach(std::move(pushed), "settings: blocked");
                                    }});
  });
}

ui::El settingsStandIn() {
  using namespace ui;
  using SM = SettingsStandInMetrics;
  const auto& l = loc::l10n();
  El body = make<SingleChildScrollView>(
      {.padding = EdgeInsets::fromLTRB(SM::side, SM::top, SM::side, SM::bottom),
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {make<controls::WremGroup>({.children = {blockedRow()}}),
                                     vgap(SM::lineGap),
                                     text("Settings come with their own screen.",
                                          controls::WremType::sans({.color = controls::WremColors::text2()}))}})});
  return make<Container>(
      {.color = controls::WremColors::surface(),
       .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {make<controls::PageBar>({.title = l.commonSettings()}),
                                     Expanded(make<wide::DeskPage>({.child = std::move(body)}))}})});
}

class BlockedEntryScreens final : public ScreensOver {
 public:
  using ScreensOver::ScreensOver;
  ui::El settingsScreen() override { return settingsStandIn(); }
};

// The face view's secrecy is the application's count; the viewer stays the
// plain face page until the photo viewer is installed in its place.
class AppFaceView final : public controls::FaceViewPort {
 public:
  void forceSecure(bool on) override { appState().forceSecure(on); }
  rt::Task<void> openImage(ui::BuildContext& ctx, ui::SourcePtr image, controls::FaceOpen how) override {
    auto shown = ui::Navigator::push(ctx, controls::facePageRoute(std::move(image), std::move(how)));
    co_await shown;
  }
};

}  // namespace

std::shared_ptr<screens::TrustNeighbours> appTrustNeighbours() {
  static auto* n = new std::shared_ptr<screens::TrustNeighbours>(std::make_shared<AppTrustNeighbours>());
  return *n;
}

std::shared_ptr<screens::BlockedNeighbours> appBlockedNeighbours() {
  static auto* n = new std::shared_ptr<screens::BlockedNeighbours>(std::make_shared<AppBlockedNeighbours>());
  return *n;
}

std::shared_ptr<Screens> blockedEntryScreens(std::shared_ptr<Screens> rest) {
  if (!rest) rest = notYetScreens();
  return std::make_shared<BlockedEntryScreens>(std::move(rest));
}

void installTrustWiring() { controls::installFaceViewPort(std::make_shared<AppFaceView>()); }

}  // namespace velmo::app
