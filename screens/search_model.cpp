#include "screens/search_model.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/db/message_rules.h"
#include "l10n/l10n.h"
#include "messaging/chat/fold.h"
#include "runtime/utf8.h"
#include "ui/animation.h"

namespace velmo::screens {

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string trimmed(const std::string& s) {
  const auto from = s.find_first_not_of(" \t\r\n\f\v");
  if (from == std::string::npos) return {};
  const auto to = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(from, to - from + 1);
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

const SearchContact* contactOf(const std::string& id, const SearchFacts& f) {
  for (const auto& c : f.contacts)
    if (c.id == id) return &c;
  return nullptr;
}

const SearchGroup* groupOf(const std::string& id, const SearchFacts& f) {
  for (const auto& g : f.groups)
    if (g.id == id) return &g;
  return nullptr;
}

std::string shownNickname(const SearchContact& c) {
  return c.nickname && !c.nickname->empty() ? *c.nickname : c.id;
}

RoomJoin joinOf(const SearchHelpers& h, std::optional<std::int64_t> started, std::int64_t now) {
  if (h.roomJoinState) return h.roomJoinState(started, now);
  return RoomJoin::live;
}

}  // namespace

std::string SearchChat::key() const { return groupId ? "g:" + *groupId : "c:" + peerId.value_or(""); }

bool isVoiceFileName(const std::string& name) { return name == "voice.wav" || name == "voice.ogg"; }

bool isVideoFileName(const std::string& name) {
  const std::string n = lowerAscii(name);
  for (const char* ext : {".mp4", ".mov", ".webm", ".mkv", ".m4v", ".3gp"})
    if (endsWith(n, ext)) return true;
  return false;
}

std::string nameOfPeer(const std::string& peer, const SearchFacts& f, const SearchHelpers& h) {
  if (peer.rfind("dev:", 0) == 0) return loc::l10n().devRowTitle();
  if (const SearchContact* c = contactOf(peer, f)) return shownNickname(*c);
  if (h.looksLikeRoomKey && h.looksLikeRoomKey(peer)) return h.roomTag ? h.roomTag(peer) : peer;
  return peer;
}

std::string groupStatusLine(const SearchGroup& g, std::int64_t nowMs, const SearchHelpers& h) {
  const auto& l = loc::l10n();
  if (g.endedBy) return h.endedLine ? h.endedLine(*g.endedBy) : *g.endedBy;
  if (g.expiresAt && g.joiningAt && *g.joiningAt > 0) {
    const RoomJoin j = joinOf(h, g.joiningAt, nowMs);
    if (j != RoomJoin::live) {
      if (g.roomFull) return l.roomJoinFullShort();
      return j == RoomJoin::waiting ? l.roomJoinWaitingToJoin() : l.roomJoinNotAnswering();
    }
  }
  return l.homeMembers(g.members);
}

std::vector<SearchName> nameHits(const std::string& text, const SearchFacts& f, const SearchHelpers& h,
                                 std::int64_t nowMs) {
  std::vector<SearchName> out;
  const std::string q = messaging::fold(trimmed(text));
  if (q.empty()) return out;
  for (const auto& g : f.groups) {
    if (!contains(messaging::fold(g.name), q)) continue;
    out.push_back({.groupId = g.id, .title = g.name, .subtitle = groupStatusLine(g, nowMs, h)});
  }
  if (f.dev && !f.dev->archived) {
    const auto& l = loc::l10n();
    if (contains(messaging::fold(l.devName()), q) || contains(messaging::fold(l.devRowTitle()), q))
      out.push_back({.peerId = f.dev->chatId, .title = l.devRowTitle(), .subtitle = l.devPinned()});
  }
  for (const auto& c : f.contacts) {
    if (c.blocked || c.archived) continue;
    const bool byNick = c.nickname && contains(messaging::fold(*c.nickname), q);
    if (!byNick && !contains(messaging::fold(c.id), q)) continue;
    out.push_back({.peerId = c.id, .title = shownNickname(c), .subtitle = c.id, .avatar = c.avatar});
  }
  return out;
}

SearchHit hitOfRow(const db::Row& row, const SearchFacts& f, const SearchHelpers& h) {
  SearchHit hit;
  hit.id = row["msg_uid"].text();
  hit.text = row["plaintext"].text();
  if (h.pollOptions) {
    if (auto poll = row["poll"].asText()) {
      if (auto options = h.pollOptions(*poll)) {
        hit.isPoll = true;
        std::string joined;
        for (const auto& o : *options) joined += (joined.empty() ? "" : " \xC2\xB7 ") + o;
        hit.text += "  \xC2\xB7  " + joined;
      }
    }
  }
  hit.fromMe = row["direction"].text() == "out";
  hit.sender = hit.fromMe ? loc::l10n().groupChatYou() : nameOfPeer(row["peer_id"].text(), f, h);
  hit.writtenMs = db::rowWrittenAt(row);
  hit.mediaPath = row["media_path"].asText();
  if (auto name = row["file_name"].asText()) {
    hit.isVideo = isVideoFileName(*name);
    if (!isVoiceFileName(*name)) hit.fileName = std::move(name);
  }
  return hit;
}

std::vector<SearchChat> groupRows(const db::Rows& rows, const SearchFacts& f, const SearchHelpers& h) {
  std::vector<SearchChat> chats;
  std::map<std::string, std::size_t> at;
  for (const auto& row : rows) {
    const auto groupId = row["group_id"].asText();
    const bool group = groupId && !groupId->empty();
    const std::string peer = row["peer_id"].text();
    const std::string key = group ? "g:" + *groupId : "c:" + peer;
    auto [it, fresh] = at.emplace(key, chats.size());
    if (fresh) {
      SearchChat c;
      if (group) {
        c.groupId = *groupId;
        const SearchGroup* g = groupOf(*groupId, f);
        c.name = g ? g->name : std::string();
      } else {
        c.peerId = peer;
        c.name = nameOfPeer(peer, f, h);
        if (const SearchContact* ct = contactOf(peer, f)) c.avatar = ct->avatar;
      }
      chats.push_back(std::move(c));
    }
    SearchChat& chat = chats[it->second];
    bool blocks;
    if (group) {
      const SearchGroup* g = groupOf(*groupId, f);
      blocks = g && (g->expiresAt.has_value() || g->shotsBlocked);
    } else {
      const SearchContact* ct = contactOf(peer, f);
      blocks = ct && ct->shotsBlocked;
    }
    if (blocks) {
      ++chat.kept;
      continue;
    }
    chat.hits.push_back(hitOfRow(row, f, h));
  }
  std::erase_if(chats, [](const SearchChat& c) { return c.hits.empty() && c.kept == 0; });
  return chats;
}

SearchBody bodyFor(const std::string& text, SearchKind selected, bool searched, bool anyNames, bool anyChats,
                   bool peopleBlock) {
  if (!db::ftsMatch(text) && selected == SearchKind::all) return SearchBody::intro;
  if (searched && !anyNames && !anyChats && !peopleBlock) return SearchBody::nothing;
  return SearchBody::results;
}

std::string bodyKey(SearchBody body, SearchKind shown) {
  switch (body) {
    case SearchBody::intro: return "intro";
    case SearchBody::nothing: return "nothing";
    case SearchBody::results: break;
  }
  return "r" + std::to_string(static_cast<int>(shown));
}

db::FillProgress shownSearchFill(db::FillProgress fill, bool quiet) { return quiet ? db::FillProgress{} : fill; }

std::optional<double> fillLineFraction(db::FillProgress shown) {
  if (shown.to <= 0 || shown.at >= shown.to) return std::nullopt;
  return std::clamp(static_cast<double>(shown.at) / static_cast<double>(shown.to), 0.0, 1.0);
}

std::size_t shownHitCount(std::size_t hits, SearchKind shown, bool expanded) {
  if (expanded) return hits;
  return std::min<std::size_t>(hits, shown == SearchKind::photos ? 9 : 3);
}

int thumbsPerRow(double w, bool desktop) {
  if (!desktop) return 3;
  return std::max(3, static_cast<int>(std::ceil((w + 4) / 164)));
}

double thumbSide(double w, int perRow) { return (w - 4.0 * (perRow - 1)) / perRow; }

std::string hitTimeText(const loc::LocalTime& t, const loc::LocalTime& now) {
  if (t.year == now.year && t.month == now.month && t.day == now.day) return loc::hourMinute(t);
  return loc::dayMonthMaybeYear(t, now);
}

PeopleView peopleViewFor(const PeopleFacts& f) {
  if (!f.asked) return PeopleView::ask;
  if (!f.torMissing || (!f.busy && f.error == PeopleError::none)) {
    if (f.busy) return f.slow ? PeopleView::slow : PeopleView::busy;
    if (f.error != PeopleError::none || f.found == 0) return PeopleView::message;
    return PeopleView::people;
  }
  return PeopleView::needsTor;
}

std::string peopleViewKey(PeopleView v, const PeopleFacts& f) {
  switch (v) {
    case PeopleView::ask: return "ask";
    case PeopleView::busy: return "busy";
    case PeopleView::slow: return "slow";
    case PeopleView::message: return "msg" + std::to_string(static_cast<int>(f.error));
    case PeopleView::people: return "people" + std::to_string(f.found);
    case PeopleView::needsTor: return "needs-tor";
  }
  return {};
}

std::string unbrokenFingerprint(const std::string& fp) {
  std::string out;
  for (char c : fp) {
    if (c == ' ') {
      out += "\xC2\xA0";
    } else {
      out += c;
    }
  }
  return out;
}

MorphLayout morphLayout(double t, double w, bool hasText, bool focused) {
  t = std::clamp(t, 0.0, 1.0);
  MorphLayout m;
  using M = SearchMetrics;
  const double v = std::clamp((t - 0.5) * 2, 0.0, 1.0);
  m.u = ui::curves::easeOut->transform(v);
  // The label needs room between its start and the cross's place; the cross
  // needs the same width, so neither is drawn in a box of 77.2 or less.
  m.label = m.u > 0 && w > M::morphLabelRoom;
  m.cross = hasText && m.u > 0 && w > M::morphLabelRoom;
  m.radius = 19 + (14 - 19) * t;
  m.borderWidth = 1.4 + ((focused ? 1.0 : 0.6) - 1.4) * t;
  m.iconInset = 10 + (12.6 - 10) * t;
  return m;
}

double shakeOffset(double v) { return std::sin(v * 6 * M_PI) * 9 * (1 - v); }

}  // namespace velmo::screens
