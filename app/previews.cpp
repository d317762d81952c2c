// The chat-list previews: built from the running session's databases and
// replaced whole on each refresh. A refresh that finds the session switched
// while it loaded drops its result.
#include "app/previews.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/db/message_rules.h"
#include "l10n/l10n.h"

namespace velmo::app {

GroupSummary summaryOf(const GroupPreview& g) {
  GroupSummary s;
  s.groupId = g.groupId;
  s.name = g.name;
  s.memberCount = g.memberCount;
  s.unread = g.unread;
  s.mentioned = g.mentioned;
  s.expiresAt = g.expiresAt;
  s.joiningAt = g.joiningAt;
  s.hidden = g.hidden;
  s.endedBy = g.endedBy;
  return s;
}

void sortPreviews(std::vector<ContactPreview>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ContactPreview& a, const ContactPreview& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.lastAt > b.lastAt;
  });
}

namespace {
bool flag(const Row& r, std::string_view col) { return r.intOf(col).value_or(0) == 1; }
bool present(const Row& r, std::string_view col) {
  const auto& v = r[col];
  return !v.isNull() && !(v.isText() && v.text().empty());
}
std::optional<std::string> textOrNone(const Row& r, std::string_view col) {
  const auto& v = r[col];
  if (v.isNull()) return std::nullopt;
  if (!v.isText()) return std::nullopt;
  return v.text();
}
}  // namespace

LastLine AppState::_lastLine(const std::optional<Row>& row) {
  LastLine out;
  if (!row) return out;
  const Row& r = *row;
  const auto& l = loc::l10n();
  std::string line;
  if (db::burnWaitsRow(r)) {
    line = l.timedMessageLabel();
  } else if (present(r, "sticker")) {
    line = l.stickerLabel();
  } else if (!r["plaintext"].text().empty()) {
    line = r["plaintext"].text();
  } else if (present(r, "file_name") && db::isVoiceName(r["file_name"].text())) {
    line = l.appVoiceMessage();
  } else if (present(r, "file_name")) {
    line = r["file_name"].text();
  } else if (!present(r, "media_path")) {
    line.clear();
  } else {
    line = l.appPhoto();
  }
  if (!line.empty()) out.line = r["direction"].text() == "out" ? l.appYou(line) : line;
  for (const char* col : {"written_at", "sent_at"}) {
    const auto& v = r[col];
    if (v.isNull()) continue;
    if (v.isNumber()) out.at = v.asInt();
    break;
  }
  return out;
}

bool AppState::_devModeIn() const { return devMode && !ports().containers->quietContainer(); }

rt::Task<AppState::ContactsOf> AppState::_contactsOf(SessionToken session) {
  const AppPorts& s = ports();
  auto rowsTask = s.store->sessionContacts(session);
  Rows rows = co_await rowsTask;
  auto lastTask = s.store->lastMessages(session);
  std::map<std::string, Row> last = co_await lastTask;
  std::set<std::string> support;
  if (_devModeIn()) {
    auto ids = s.devChat->supportIds();
    support = co_await ids;
  }
  const bool quiet = s.containers->quietContainer();
  ContactsOf out;
  std::map<std::string, Row> devRows;
  for (const Row& row : rows) {
    const std::string id = row["wrem_id"].text();
    if (support.count(id)) continue;
    if (id.rfind("dev:", 0) == 0) {
      devRows[id] = row;
      continue;
    }
    ContactPreview p;
    p.id = id;
    p.nickname = textOrNone(row, "nickname");
    p.shotsBlocked = s.rules->chatShotsBlock(row, quiet);
    auto it = last.find(id);
    LastLine ll = _lastLine(it == last.end() ? std::nullopt : std::optional<Row>(it->second));
    if (p.shotsBlocked && ll.line) ll.line = loc::l10n().notificationsNewMessage();
    p.lastLine = ll.line;
    p.lastAt = ll.at ? *ll.at : row.intOf("last_seen").value_or(0);
    p.faceKey = id;
    p.avatar = row.intOf("avatar");
    p.blocked = flag(row, "blocked");
    p.archived = flag(row, "archived");
    p.muted = flag(row, "muted");
    p.verified = flag(row, "verified");
    p.unread = row.intOf("unread").value_or(0);
    p.pinned = flag(row, "pinned");
    p.supporterBadge = textOrNone(row, "supporter_badge");
    p.hidden = s.store->chatInVault(session, id);
    out.contacts.push_back(std::move(p));
  }
  sortPreviews(out.contacts);
  auto countTask = s.store->pendingRequestCount(session);
  out.requestCount = co_await countTask;
  auto devTask = _devRowOf(session, std::move(devRows), std::move(last));
  out.devRow = co_await devTask;
  co_return out;
}

rt::Task<std::optional<DevRow>> AppState::_devRowOf(SessionToken, std::map<std::string, Row> devRows,
                                                    std::map<std::string, Row> last) {
  const AppPorts& s = ports();
  if (devChatStarting && !s.containers->quietContainer()) co_return std::nullopt;
  try {
    auto loading = s.devChat->devChatLoad();
    std::optional<DevChatRow> chat = co_await loading;
    const std::string chatId = chat ? chat->chatId : std::string();
    std::optional<Row> message, contact;
    if (auto it = last.find(chatId); it != last.end()) message = it->second;
    if (auto it = devRows.find(chatId); it != devRows.end()) contact = it->second;
    LastLine ll = _lastLine(message);
    co_return s.devChat->devRowOf(chat, contact, _devModeIn(), ll.line, ll.at);
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<void> AppState::refreshContacts() {
  const AppPorts& s = ports();
  SessionToken session = s.store->currentSession();
  auto loading = _contactsOf(session);
  ContactsOf got = co_await loading;
  std::optional<std::int64_t> waiting;
  if (_devModeIn()) {
    auto w = s.devChat->supportWaiting();
    waiting = co_await w;
  }
  if (s.store->currentSession() != session) co_return;  // switched meanwhile: dropped
  s.profile->photosFollow();
  contacts = std::move(got.contacts);
  requestCount = got.requestCount;
  devRow = std::move(got.devRow);
  if (waiting) supportWaiting = *waiting;
  notifyListeners();
  s.profile->ownPassSoon();
}

rt::Task<std::vector<GroupPreview>> AppState::_groupsOf(SessionToken session) {
  const AppPorts& s = ports();
  auto rowsTask = s.groups->loadGroups(session);
  Rows rows = co_await rowsTask;
  const bool quiet = s.containers->quietContainer();
  std::vector<GroupPreview> out;
  for (const Row& row : rows) {
    const std::string id = row["group_id"].text();
    if (leavingRooms.count(id)) continue;
    GroupPreview g;
    g.groupId = id;
    g.name = row["name"].text();
    const bool ended = !row["ended_at"].isNull();
    if (!ended) {
      auto count = s.groups->groupMemberCount(session, id);
      g.memberCount = co_await count;
    }
    g.isAdmin = flag(row, "is_admin");
    g.unread = row.intOf("unread").value_or(0);
    g.mentioned = flag(row, "mentioned");
    g.expiresAt = row.intOf("expires_at");
    g.joiningAt = row.intOf("joining_at");
    g.hidden = s.store->groupInVault(session, id);
    if (ended) g.endedBy = row["ended_by"].text();
    const bool shotsOn = flag(row, "shots_on");
    const bool room = present(row, "room_pub");
    g.shotsBlocked = !ended && (room || shotsOn);
    g.shotsForAll = shotsOn && (flag(row, "shots_all") || quiet);
    out.push_back(std::move(g));
  }
  co_return out;
}

rt::Task<void> AppState::refreshGroups() {
  const AppPorts& s = ports();
  SessionToken session = s.store->currentSession();
  auto loading = _groupsOf(session);
  std::vector<GroupPreview> got = co_await loading;
  if (s.store->currentSession() != session) co_return;
  groups = std::move(got);
  notifyListeners();
  s.profile->ownPassSoon();
}

rt::Task<std::optional<std::string>> AppState::sharedBadge() {
  auto share = ports().devChat->loadShareBadge();
  if (!co_await share) co_return std::nullopt;
  auto tier = ports().devChat->loadSupporterTier();
  co_return co_await tier;
}

}  // namespace velmo::app
