#include "groups/room_links.h"

#include <glib.h>
#include <sodium.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <memory>

#include "l10n/icu_text.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/utf8.h"

namespace velmo::groups {

namespace {

using OJson = nlohmann::ordered_json;

constexpr std::string_view kRoomPrefix = "velmo://room?";
constexpr std::string_view kSharePrefix = "velmo://share?";
constexpr std::string_view kEnvelopeHead = "wrem/1:";
constexpr std::size_t kNameGraphemes = 48;

// The white space of the link pattern and of the name cleaning (the regular
// expression class \s).
bool patternSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The white space a trim removes (the pattern's and U+0085).
bool trimSpace(char32_t c) { return c == 0x85 || patternSpace(c); }

std::string_view trimmed(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!trimSpace(rt::nextCodePoint(s, i))) break;
    begin = i;
  }
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < s.size()) {
    if (!trimSpace(rt::nextCodePoint(s, i))) end = i;
  }
  return s.substr(begin, end - begin);
}

// Where a link that starts at `at` (after its prefix) ends.
std::size_t linkEnd(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size()) {
    std::size_t i = end;
    const char32_t c = rt::nextCodePoint(text, i);
    if (patternSpace(c) || endsVelmoLink(c)) break;
    end = i;
  }
  return end;
}

// The next link at or after `from`, if any.
std::optional<VelmoLinkMatch> nextLink(std::string_view text, std::size_t from) {
  std::size_t at = from;
  while (at < text.size()) {
    const std::size_t found = text.find("velmo://", at);
    if (found == std::string_view::npos) return std::nullopt;
    for (std::string_view prefix : {kRoomPrefix, kSharePrefix}) {
      if (text.substr(found, prefix.size()) != prefix) continue;
      const std::size_t end = linkEnd(text, found + prefix.size());
      if (end > found + prefix.size()) return VelmoLinkMatch{found, std::string(text.substr(found, end - found))};
    }
    at = found + 1;
  }
  return std::nullopt;
}

// A whole decimal number with an optional sign, nothing else.
std::optional<std::int64_t> wholeNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Form-style query encoding: letters, digits and "-_.!~*'()" stay, a space is
// "+", every other byte of the UTF-8 form is percent-encoded.
void appendQueryValue(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : v) {
    if (std::isalnum(c) != 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else if (std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

// The query's values, decoded the form way (last one wins); none when the
// query cannot be read.
std::optional<std::map<std::string, std::string>> queryOf(std::string_view query) {
  const std::string q(query);
  GError* error = nullptr;
  GHashTable* table = g_uri_parse_params(q.c_str(), static_cast<gssize>(q.size()), "&", G_URI_PARAMS_WWW_FORM, &error);
  if (table == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  GHashTableIter it;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    out[static_cast<const char*>(key)] = static_cast<const char*>(value);
  }
  g_hash_table_unref(table);
  for (const auto& [k, v] : out) {
    if (!rt::isValidUtf8(k) || !rt::isValidUtf8(v)) return std::nullopt;
  }
  return out;
}

std::string sha256Hex(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return rt::toHex(digest);
}

std::string h16(std::string_view text) { return sha256Hex(text).substr(0, 16); }

// Compact JSON as every device writes it: only the quote, the backslash and
// control characters escaped, lower-case \u digits, UTF-8 kept.
std::string compact(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

constexpr std::array<std::string_view, 7> kIdentityKeys = {"o", "e", "p", "bg", "av", "rp", "cp"};

std::optional<OJson> envelopeObject(std::string_view envelope) {
  if (envelope.substr(0, kEnvelopeHead.size()) != kEnvelopeHead) return std::nullopt;
  OJson j = OJson::parse(envelope.substr(kEnvelopeHead.size()), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Whole days, hours, minutes and seconds of a duration, each truncated.
struct Span {
  std::int64_t d, h, m, s;
};
Span spanOf(std::int64_t ms) {
  return {ms / 86'400'000, ms / 3'600'000, ms / 60'000, ms / 1'000};
}

}  // namespace

bool endsVelmoLink(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool looksLikeRoomKey(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string roomTag(std::string_view key) {
  std::string out;
  std::size_t i = 0;
  for (int n = 0; n < 6 && i < key.size(); ++n) rt::appendUtf8(out, rt::nextCodePoint(key, i));
  return out;
}

std::optional<std::string> firstVelmoLink(std::string_view text) {
  auto found = nextLink(text, 0);
  if (!found) return std::nullopt;
  return std::move(found->text);
}

std::vector<VelmoLinkMatch> velmoLinksIn(std::string_view text) {
  std::vector<VelmoLinkMatch> out;
  std::size_t from = 0;
  while (auto found = nextLink(text, from)) {
    from = found->end();
    out.push_back(std::move(*found));
  }
  return out;
}

std::string roomLinkName(std::string_view text) {
  // White space runs to one space, then control and format characters out.
  std::u32string kept;
  std::size_t i = 0;
  bool inSpace = false;
  while (i < text.size()) {
    const char32_t c = rt::nextCodePoint(text, i);
    if (patternSpace(c)) {
      if (!inSpace) kept.push_back(U' ');
      inSpace = true;
      continue;
    }
    inSpace = false;
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    if ((type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) && c != 0x200C && c != 0x200D) continue;
    kept.push_back(c);
  }
  // The removals can bring spaces together: collapse again and trim.
  std::u32string collapsed;
  for (char32_t c : kept) {
    if (c == U' ' && !collapsed.empty() && collapsed.back() == U' ') continue;
    collapsed.push_back(c);
  }
  std::string out(trimmed(rt::toUtf8(collapsed)));
  if (out.empty()) return out;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return out;
  const icu::UnicodeString u = loc::fromUtf8(out);
  it->setText(u);
  std::int32_t at = it->first();
  for (std::size_t n = 0; n < kNameGraphemes && at != icu::BreakIterator::DONE; ++n) at = it->next();
  if (at == icu::BreakIterator::DONE || at >= u.length()) return out;
  return std::string(trimmed(loc::toUtf8(u.tempSubString(0, at))));
}

std::optional<RoomLink> RoomLink::parse(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.substr(0, kRoomPrefix.size()) != kRoomPrefix) return std::nullopt;
  const auto whole = firstVelmoLink(t);
  if (!whole || *whole != t) return std::nullopt;
  std::string_view query = t.substr(kRoomPrefix.size());
  query = query.substr(0, query.find('#'));
  const auto q = queryOf(query);
  if (!q) return std::nullopt;
  auto value = [&](const char* key) -> const std::string* {
    auto it = q->find(key);
    return it == q->end() ? nullptr : &it->second;
  };
  const std::string* id = value("id");
  const std::string* pub = value("pub");
  const std::string* fc = value("fc");
  const std::string* exp = value("exp");
  if (id == nullptr || id->empty() || pub == nullptr || fc == nullptr || exp == nullptr) return std::nullopt;
  const auto expiresAt = wholeNumber(*exp);
  if (!expiresAt || !looksLikeRoomKey(*pub) || rt::utf16Length(*fc) != 64) return std::nullopt;
  RoomLink link;
  link.id = *id;
  const std::string* n = value("n");
  link.name = roomLinkName(n == nullptr ? std::string_view() : std::string_view(*n));
  if (link.name.empty()) link.name = loc::l10n().homeRoom();
  link.expiresAt = *expiresAt;
  link.pub = *pub;
  link.fc = *fc;
  if (const std::string* cap = value("cap")) link.cap = wholeNumber(*cap);
  return link;
}

std::string RoomLink::encode() const {
  std::string out(kRoomPrefix);
  auto param = [&](std::string_view key, std::string_view v) {
    if (out.back() != '?') out.push_back('&');
    out += key;
    out.push_back('=');
    appendQueryValue(out, v);
  };
  param("id", id);
  param("n", name);
  param("exp", std::to_string(expiresAt));
  param("pub", pub);
  param("fc", fc);
  if (cap) param("cap", std::to_string(*cap));
  return out;
}

std::optional<std::string> roomFrame(std::string_view envelope, const std::string& roomKey,
                                     std::optional<std::int64_t> number) {
  try {
    auto j = envelopeObject(envelope);
    if (!j) return std::nullopt;
    (*j)["h"] = roomKey;
    (*j)["x"] = roomKey;
    for (std::string_view key : kIdentityKeys) j->erase(std::string(key));
    if (number) (*j)["rn"] = *number;
    std::string out(kEnvelopeHead);
    out += j->dump(-1, ' ', false, OJson::error_handler_t::strict);
    // Read back what goes out: nothing of the everyday identity may remain.
    const auto back = envelopeObject(out);
    if (!back) return std::nullopt;
    for (std::string_view key : kIdentityKeys) {
      if (back->contains(std::string(key))) return std::nullopt;
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

RoomFramePlace roomFramePlace(std::string_view envelope) {
  RoomFramePlace place;
  const auto j = envelopeObject(envelope);
  if (!j) return place;
  if (auto rn = j->find("rn"); rn != j->end()) {
    if (rn->is_number_unsigned()) {
      const auto v = rn->get<std::uint64_t>();
      if (v >= 1 && v <= static_cast<std::uint64_t>(INT64_MAX)) place.number = static_cast<std::int64_t>(v);
    } else if (rn->is_number_integer() && rn->get<std::int64_t>() >= 1) {
      place.number = rn->get<std::int64_t>();
    }
  }
  if (auto gc = j->find("gc"); gc != j->end() && gc->is_object()) {
    if (auto t = gc->find("t"); t != gc->end() && t->is_string()) {
      const auto& kind = t->get_ref<const std::string&>();
      place.shrinks = kind == "leave" || kind == "remove";
    }
  }
  return place;
}

std::string roomUidPart(const std::string& roomId, const std::string& uid) {
  return h16(compact(nlohmann::json::array({"room-late-uid", roomId, uid})));
}

std::string roomEntry(const std::string& roomId, const std::string& uid, const std::string& body) {
  return roomUidPart(roomId, uid) + h16(compact(nlohmann::json::array({"room-late-body", roomId, uid, body})));
}

std::string roomTextBody(const RoomTextParts& p) {
  return sha256Hex(compact(nlohmann::json::array({p.text, p.sticker, p.poll, p.fileName, p.picture, p.file, p.reply})));
}

std::string roomFileBody(std::int64_t sliceCount, const nlohmann::json& fileName, const nlohmann::json& text,
                         const std::string& sliceDigest) {
  return compact(nlohmann::json::array({"file", sliceCount, fileName, text, sliceDigest}));
}

RoomJoin roomJoinState(std::optional<std::int64_t> since, std::int64_t nowMs) {
  if (!since || *since <= 0) return RoomJoin::live;
  const std::int64_t age = nowMs - *since;
  return age >= 0 && age < 120'000 ? RoomJoin::waiting : RoomJoin::silent;
}

bool doorMovable(const RoomDoorRow& row, const RoomLink& link, std::int64_t nowMs, bool roomFull) {
  if (!row.roomPub || !row.joiningAt) return false;
  if (row.creatorPub.value_or("") != link.pub) return false;
  if (row.fcPk && *row.fcPk == link.fc) return false;
  return roomJoinState(row.joiningAt, nowMs) == RoomJoin::silent || roomFull;
}

EndedRooms& EndedRooms::shared() {
  static auto* rooms = new EndedRooms();
  return *rooms;
}

void EndedRooms::note(const std::string& container, const std::string& roomId, std::int64_t endMs) {
  ends_[container][roomId] = endMs;
  notifyListeners();
}

bool EndedRooms::ended(const std::string& container, const std::string& roomId) {
  auto it = ends_.find(container);
  if (it == ends_.end()) return false;
  const std::int64_t now = rt::appClock().nowMs();
  std::erase_if(it->second, [now](const auto& entry) { return entry.second <= now; });
  return it->second.count(roomId) != 0;
}

std::string expiryWords(std::int64_t ms) {
  const auto& w = loc::l10n();
  const Span t = spanOf(ms);
  if (t.d >= 1) return t.h % 24 == 0 && t.d == 1 ? w.rooms24Hours() : w.roomsDays(t.d);
  if (t.h < 1) return t.m < 2 ? w.roomsAMinute() : w.roomsMinutes(t.m);
  if (t.h == 1) return t.m == 60 ? w.roomsAnHour() : w.roomsAboutAnHour();
  return t.m % 60 == 0 ? w.roomsHours(t.h) : w.roomsAboutHours(t.h);
}

std::string expiryLabel(std::int64_t ms) {
  const auto& w = loc::l10n();
  const Span t = spanOf(ms);
  if (t.d >= 1 && t.h % 24 == 0) return t.d == 1 ? w.rooms24h() : w.roomsD(loc::whole(t.d));
  return w.roomsH(loc::whole(t.h));
}

std::string countdownLabel(std::int64_t ms) {
  const auto& w = loc::l10n();
  if (ms < 0) return w.roomsExpired();
  const Span t = spanOf(ms);
  if (t.d >= 1) {
    const std::int64_t r = t.h - 24 * t.d;
    return r != 0 ? w.roomsDH(loc::whole(t.d), loc::whole(r)) : w.roomsD(loc::whole(t.d));
  }
  if (t.h >= 1) {
    const std::int64_t r = t.m - 60 * t.h;
    return r != 0 ? w.roomsHM(loc::whole(t.h), loc::whole(r)) : w.roomsH(loc::whole(t.h));
  }
  if (t.m >= 5) return w.roomsM(loc::whole(t.m));
  return loc::whole(t.m) + ":" + loc::twoDigits(t.s - 60 * t.m);
}

CountdownTone countdownTone(std::int64_t ms) {
  const Span t = spanOf(ms);
  if (t.m < 5) return CountdownTone::rose;
  return t.h >= 1 ? CountdownTone::calm : CountdownTone::amber;
}

std::int64_t countdownTickMs(std::int64_t ms) { return spanOf(ms).m >= 5 ? 60'000 : 1'000; }

}  // namespace velmo::groups
