#include "app/contact_wiring.h"

#include <cstdio>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/photo_exchange.h"
#include "app/trust_wiring.h"
#include "contacts/contact_status.h"
#include "contacts/names.h"
#include "app/db/message_rules.h"
#include "messaging/messaging.h"
#include "screens/contact_screen.h"
#include "ui/screen.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

// The databases of a session as a text: a photo picked under one is stored
// only while the session still has the same ones.
std::string stampOf(const db::SessionPtr& s) {
  if (!s) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p/%p", static_cast<const void*>(s->primary().get()),
                static_cast<const void*>(s->vault().get()));
  return buf;
}

class AppContactNeighbours final : public screens::NeutralContactNeighbours {
 public:
  std::shared_ptr<screens::TrustNeighbours> trust() override { return appTrustNeighbours(); }

  rt::Task<std::optional<db::Row>> contact(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->getContact(id);
    co_return co_await reading;
  }
  rt::Task<db::Rows> vouchesFor(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->vouchesFor(id);
    co_return co_await reading;
  }
  rt::Task<db::Rows> mediaFor(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->mediaFor(id);
    co_return co_await reading;
  }
  rt::Task<std::optional<std::int64_t>> firstMessageAt(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto reading = s->firstMessageAt(id);
    co_return co_await reading;
  }
  // The photo set for them here (a read error answers none).
  rt::Task<bool> ownPhoto(std::string id) override {
    auto reading = appPhotos().photosOfContact(id);
    const db::ContactPhotos photos = co_await reading;
    co_return photos.mine.has_value();
  }
  // The photo set for them (fitted by the photo format and cleaned of
  // metadata; none removes it); the photo book follows.
  rt::Task<bool> setContactPhoto(std::string id, std::optional<std::vector<std::uint8_t>> picture) override {
    auto writing = appPhotos().setContactPhoto(std::move(id), std::move(picture));
    const bool stored = co_await writing;
    rt::detach(appState().refreshContacts(), "contact page: photos");
    co_return stored;
  }
  rt::Task<void> setNameCheck(std::string id, std::int64_t value) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setNameCheck(id, value);
    co_await writing;
  }
  rt::Task<void> setNickname(std::string id, std::optional<std::string> name) override {
    db::SessionPtr s = db::currentSession();
    std::optional<std::string_view> n;
    if (name) n = *name;
    auto writing = s->setNickname(id, n);
    co_await writing;
  }
  rt::Task<void> setPinned(std::string id, bool on) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setContactPinned(id, on);
    co_await writing;
  }
  bool nameAsks(const db::Row& row) override { return contacts::nameAsks(row); }
  std::optional<std::string> statusLine(bool accepted, bool blocked, bool verified,
                                        const std::vector<std::string>& names) override {
    return contacts::contactStatusLine(accepted, blocked, verified, names);
  }
  rt::Task<void> mute(std::string id) override {
    auto placing = appState().contactsLayer().care().place().mute(id);
    co_await placing;
  }
  rt::Task<void> unmute(std::string id) override {
    auto placing = appState().contactsLayer().care().place().unmute(id);
    co_await placing;
  }
  rt::Task<void> archive(std::string id) override {
    auto placing = appState().contactsLayer().care().place().archive(id);
    co_await placing;
  }
  rt::Task<void> deleteConversation(std::string id) override {
    auto placing = appState().contactsLayer().care().place().deleteConversation(id);
    co_await placing;
  }
  rt::Task<void> block(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setBlocked(id, true);
    co_await writing;
    // A contact that holds the own photo is owed its removal.
    rt::detach(appPhotos().photoSweep(), "contact page: photo sweep");
    rt::detach(appState().refreshContacts(), "contact page: contacts");
  }
  rt::Task<void> unblock(std::string id) override {
    db::SessionPtr s = db::currentSession();
    auto writing = s->setBlocked(id, false);
    co_await writing;
    rt::detach(appPhotos().photoSweep(), "contact page: photo sweep");
    rt::detach(appState().refreshContacts(), "contact page: contacts");
  }
  void refreshContacts() override { rt::detach(appState().refreshContacts(), "contact page: contacts"); }

  std::optional<screens::ContactSeen> seen(const std::string& id) override {
    for (const ContactPreview& c : appState().contacts) {
      if (c.id != id) continue;
      return screens::ContactSeen{.nickname = c.nickname,
                                  .verified = c.verified,
                                  .blocked = c.blocked,
                                  .muted = c.muted,
                                  .pinned = c.pinned,
                                  .badge = c.supporterBadge,
                                  .shotsBlocked = c.shotsBlocked};
    }
    return std::nullopt;
  }
  std::int64_t chatRev(const std::string& id) override {
    db::SessionPtr s = db::currentSession();
    return appState().messaging().frames().chatRevOf(s->chatKey(id));
  }
  rt::Subscription listenState(std::function<void()> changed) override {
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(appState(), std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  bool desktop() override { return ui::Platform::isDesktop(); }
  bool vaultOpen() override { return appState().ports().lock->lockFacts().inVault; }
  bool linkedComputer() override { return appState().ports().devices->linkedDevice(); }
  bool quietContainer() override { return appState().ports().containers->quietContainer(); }
  std::int64_t nowMs() override { return rt::appClock().nowMs(); }
  std::string sessionStamp() override { return stampOf(db::currentSession()); }
  // On the desktop GTK cannot keep a window out of screen captures, and no
  // chat's rule blocks there: the count is kept all the same.
  void forceSecure(bool on) override { appState().forceSecure(on); }
  bool hidden(const std::string& id) override {
    db::SessionPtr s = db::currentSession();
    return s && s->isHidden(id);
  }
};

}  // namespace

std::shared_ptr<screens::ContactNeighbours> appContactNeighbours() {
  static auto* n = new std::shared_ptr<screens::ContactNeighbours>(std::make_shared<AppContactNeighbours>());
  return *n;
}

rt::Task<void> openContactPage(ui::BuildContext& ctx, std::string peer, std::string theirKey,
                               std::optional<std::string> knownName) {
  screens::ContactInputs in{.contactId = peer, .faceKey = peer, .knownName = std::move(knownName),
                            .theirKey = std::move(theirKey)};
  auto shown = wide::deskPush(ctx, screens::contactRoute(appContactNeighbours(), std::move(in)));
  co_await shown;
}

}  // namespace velmo::app
