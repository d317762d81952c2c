#include "app/search_wiring.h"

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/chat_open.h"
#include "app/db/poll_options.h"
#include "app/db/session.h"
#include "app/home_wiring.h"
#include "contacts/handle_search.h"
#include "controls/motion.h"
#include "controls/toast.h"
#include "engine/tor_status.h"
#include "messaging/filing/message_path.h"
#include "ui/screen.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

screens::PeopleError errorOf(contacts::PeopleError e) {
  switch (e) {
    case contacts::PeopleError::none: return screens::PeopleError::none;
    case contacts::PeopleError::busy: return screens::PeopleError::busy;
    case contacts::PeopleError::offline: return screens::PeopleError::offline;
    case contacts::PeopleError::unreachable: return screens::PeopleError::unreachable;
  }
  return screens::PeopleError::unreachable;
}

class AppSearchNeighbours final : public screens::NeutralSearchNeighbours {
 public:
  screens::SearchFacts facts() override {
    const AppState& s = appState();
    return searchFactsOf(s.contacts, s.groups, s.devRow);
  }
  screens::SearchHelpers helpers() override {
    screens::SearchHelpers h;
    h.pollOptions = [](const std::string& poll) { return db::pollOptions(poll); };
    h.looksLikeRoomKey = [](const std::string& id) { return messaging::looksLikeRoomKey(id); };
    return h;
  }
  rt::Subscription listenState(std::function<void()> changed) override {
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(appState(), std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  bool servicesReady() override {
    const AppState& s = appState();
    return !s.torAsleep && engine::bootstrappedOrLater(s.torStatus);
  }
  bool quiet() override { return ports().containers->quietContainer(); }
  bool desktop() override { return ui::Platform::isDesktop(); }

  rt::Task<db::Rows> searchMessages(std::optional<std::string> match, screens::SearchKind kind) override {
    db::SessionPtr session = db::currentSession();
    auto rows = co_await session->searchMessages(std::move(match), kind);
    co_return rows;
  }

  std::optional<std::string> peopleQuery(const std::string& text) override { return contacts::peopleQuery(text); }
  rt::Task<screens::PeopleAnswer> searchPeople(std::string text, screens::PeoplePost post) override {
    contacts::PeoplePost asked = [post](std::string url, std::string body) { return post(std::move(url), std::move(body)); };
    contacts::PeopleAnswer answer = co_await contacts::searchPeople(std::move(text), std::move(asked));
    screens::PeopleAnswer out{.error = errorOf(answer.error)};
    for (auto& p : answer.people) {
      // The registry's "verified" is its own word; no check of the handle's
      // key against its id stands behind it yet, so keyChecked stays false.
      out.people.push_back({.handle = std::move(p.handle),
                            .name = std::move(p.name),
                            .bio = std::move(p.bio),
                            .verified = p.verified,
                            .fingerprint = std::move(p.fingerprint)});
    }
    co_return out;
  }
  rt::Task<std::string> searchPost(std::string url, std::string body) override {
    return contacts::peoplePost(false)(std::move(url), std::move(body));
  }
  rt::Task<std::string> decoyTorPost(std::string url, std::string body) override {
    return contacts::peoplePost(true)(std::move(url), std::move(body));
  }
  rt::Task<screens::PersonAdded> addPerson(screens::PersonFound shown) override {
    // A sheet that showed a fingerprint holds the add to that key; the
    // contacts layer cannot compare the key it resolves with it yet, so such
    // an add is refused rather than made unbound.
    if (!shown.shownFingerprint().empty()) throw refused("addPerson bound to a shown fingerprint");
    // (The call stands apart from its await, its text made before it: this
    // compiler destroys a value argument made inside an awaited call twice.)
    std::string link = "@" + shown.handle;
    auto adding = appState().contactsLayer().links().handleWremUriAdded(std::move(link));
    contacts::LinkAnswer a = co_await adding;
    co_return screens::PersonAdded{.message = a.message, .added = a.added};
  }

  rt::Task<bool> openChatAt(ui::BuildContext& ctx, std::string peer, std::optional<std::string> groupId,
                            std::optional<std::string> uid) override {
    return app::openChatAt(ctx, std::move(peer), std::move(groupId), std::move(uid));
  }
  void showAddContact(ui::BuildContext& ctx, controls::LinkPlace place) override {
    appHomeNeighbours()->showAddContact(ctx, std::move(place));
  }
  void toast(ui::BuildContext& ctx, const std::string& text) override { controls::showWremToast(ctx, text); }
  void trace(const std::string& line) override { ports().platform->trace(line); }
};

}  // namespace

screens::SearchFacts searchFactsOf(const std::vector<ContactPreview>& contacts, const std::vector<GroupPreview>& groups,
                                   const std::optional<DevRow>& dev) {
  screens::SearchFacts f;
  for (const auto& g : groups) {
    f.groups.push_back({.id = g.groupId,
                        .name = g.name,
                        .members = g.memberCount,
                        .expiresAt = g.expiresAt,
                        .joiningAt = g.joiningAt,
                        .endedBy = g.endedBy,
                        .shotsBlocked = g.shotsBlocked});
  }
  for (const auto& c : contacts) {
    f.contacts.push_back({.id = c.id,
                          .nickname = c.nickname,
                          .avatar = c.avatar,
                          .blocked = c.blocked,
                          .archived = c.archived,
                          .shotsBlocked = c.shotsBlocked});
  }
  if (dev) f.dev = screens::SearchDev{.chatId = dev->chatId};
  return f;
}

std::shared_ptr<screens::SearchNeighbours> appSearchNeighbours() {
  static auto* n = new std::shared_ptr<screens::SearchNeighbours>(std::make_shared<AppSearchNeighbours>());
  return *n;
}

}  // namespace velmo::app
