// The envelope reader: unwrapMessage and the cleaning of direction controls.
#include <cmath>
#include <limits>

#include "app/db/bidi_marks.h"
#include "messaging/wire/caps.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/json_read.h"
#include "runtime/utf8.h"

namespace velmo::messaging {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxPqRestart = 4096;

// A wrong type under a strictly typed key: the text is a plain message.
struct Spoiled {};

// Every control to remove is encoded with a lead byte 0xD8 or 0xE2.
bool mayHoldMarks(std::string_view s) {
  for (unsigned char c : s)
    if (c == 0xD8 || c == 0xE2) return true;
  return false;
}

// Cleans the value in place, without recursion.
void cleanInPlace(Json& root) {
  std::vector<Json*> todo{&root};
  while (!todo.empty()) {
    Json* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      // Decoded texts are valid UTF-8: the stripper takes them as they are.
      auto& s = v->get_ref<std::string&>();
      if (mayHoldMarks(s)) s = db::unmarked(s);
    } else if (v->is_array()) {
      for (auto& e : *v) todo.push_back(&e);
    } else if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it)
        if (it.key() != "i" && it.key() != "f") todo.push_back(&it.value());
    }
  }
}

const Json* find(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A present value: there and not null (null reads as absent).
const Json* present(const Json& obj, const char* key) {
  const Json* v = find(obj, key);
  return v && !v->is_null() ? v : nullptr;
}

// A number with its fraction dropped, held to the 64-bit range.
std::int64_t truncated(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  const double d = std::trunc(v.get<double>());
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> strictText(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw Spoiled{};
  return v->get<std::string>();
}

std::optional<std::int64_t> strictNumber(const Json& obj, const char* key) {
  const Json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) throw Spoiled{};
  return truncated(*v);
}

std::optional<std::int64_t> number(const Json& obj, const char* key) {
  const Json* v = find(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return truncated(*v);
}

std::optional<std::string> text(const Json& obj, const char* key) {
  const Json* v = find(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Equality with 1 is numeric: 1 and 1.0 count, true and "1" do not.
bool isOne(const Json& obj, const char* key) {
  const Json* v = find(obj, key);
  if (!v || !v->is_number()) return false;
  if (v->is_number_float()) return v->get<double>() == 1.0;
  return truncated(*v) == 1;
}

StringPairs pairsOf(const Json& obj) {
  StringPairs out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.emplace_back(it.key(), textForm(it.value()));
  return out;
}

bool isLowerHex(const std::string& s, std::size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<IntroFrame> introOf(const Json& in) {
  const auto h = strictText(in, "h");
  const auto o = strictText(in, "o");
  const auto x = strictText(in, "x");
  if (!h || h->empty() || !o || !x || x->empty()) return std::nullopt;
  IntroFrame f;
  f.wremId = *h;
  f.onion = *o;
  f.xPub = *x;
  f.edPub = strictText(in, "e");
  f.avatar = strictNumber(in, "av");
  f.fc = strictText(in, "fc");
  f.note = strictText(in, "n");
  return f;
}

// A group control as the group layer writes it; "t" and "n" are strict.
db::GroupControl groupControlOf(const Json& gc) {
  db::GroupControl c;
  c.kind = strictText(gc, "t").value_or("");
  c.name = strictText(gc, "n");
  if (const Json* m = find(gc, "m"); m && m->is_array()) {
    std::vector<std::string> members;
    bool ok = true;
    for (const auto& e : *m) {
      if (!e.is_string()) {
        ok = false;
        break;
      }
      members.push_back(e.get<std::string>());
    }
    if (ok) c.members = std::move(members);
  }
  if (const Json* p = find(gc, "p"); p && p->is_array()) {
    bool ok = true;
    for (const auto& e : *p) {
      if (!e.is_object()) ok = false;
      for (auto it = e.begin(); ok && it != e.end(); ++it)
        if (!it.value().is_string()) ok = false;
      if (!ok) break;
    }
    if (ok) c.p = *p;
  }
  if (const Json* v = find(gc, "v"); v && v->is_number_integer() && truncated(*v) >= 1) c.stamp = truncated(*v);
  c.fc = text(gc, "fc");
  if (const Json* lu = find(gc, "lu"); lu && lu->is_object() && lu->size() <= 64) {
    bool ok = true;
    for (auto it = lu->begin(); ok && it != lu->end(); ++it) {
      const Json& hashes = it.value();
      if (!hashes.is_array() || hashes.size() > 32) {
        ok = false;
        break;
      }
      for (const auto& h : hashes)
        if (!h.is_string() || !isLowerHex(h.get_ref<const std::string&>(), 32)) ok = false;
    }
    if (ok) c.lu = *lu;
  }
  if (const Json* ss = find(gc, "ss")) {
    if (auto word = db::GroupShotsWord::fromWire(*ss)) c.ss = word->toWire();
  }
  if (auto ri = text(gc, "ri")) c.ri = *ri;
  return c;
}

UnwrappedMessage plain(std::string_view received) {
  UnwrappedMessage m;
  m.text = unmarked(received);
  m.rawText = std::string(received);
  return m;
}

UnwrappedMessage read(std::string_view received) {
  const std::string_view body = received.substr(kEnvelopePrefix.size());
  // Deeper nesting than the reader's limit is not read as an envelope: no
  // sender of this system nests more than a few levels.
  std::optional<Json> decoded = readJson(body);
  if (!decoded || !decoded->is_object()) throw Spoiled{};
  Json& raw = *decoded;

  UnwrappedMessage m;
  // Read as sent, before the cleaning.
  const Json* st = find(raw, "st");
  if (st && st->is_string()) m.sticker = stickerOf(st->get_ref<const std::string&>());
  if (const Json* bl = find(raw, "bl")) m.drop = DropFrame::fromWire(*bl);
  if (const Json* pp = find(raw, "pp"); pp && pp->is_object()) m.photo = *pp;
  m.rawText = strictText(raw, "m");

  Json& j = raw;
  cleanInPlace(j);

  if (const Json* r = find(j, "r"); r && r->is_object())
    m.reaction = ReactionFrame{strictText(*r, "u").value_or(""), strictText(*r, "e").value_or("")};
  if (const Json* pn = find(j, "pn"); pn && pn->is_object()) {
    PinFrame p;
    p.uid = strictText(*pn, "u").value_or("");
    if (const Json* v = present(*pn, "p")) {
      if (!v->is_number_integer()) throw Spoiled{};
      p.pinned = truncated(*v) == 1;
    }
    m.pin = p;
  }
  if (const Json* ed = find(j, "ed"); ed && ed->is_object())
    m.edit = EditFrame{strictText(*ed, "u").value_or(""), strictText(*ed, "m").value_or("")};
  if (const Json* in = find(j, "in"); in && in->is_object()) m.intro = introOf(*in);
  if (const Json* vt = find(j, "vt"); vt && vt->is_object()) {
    const Json* u = find(*vt, "u");
    const Json* c = find(*vt, "c");
    const Json* s = find(*vt, "s");
    if (u && u->is_string() && c && c->is_array() && s && s->is_number())
      m.vote = VoteFrame{u->get<std::string>(), *c, truncated(*s)};
  }
  if (const Json* pc = find(j, "pc"); pc && pc->is_object()) {
    const Json* u = find(*pc, "u");
    if (u && u->is_string()) {
      const Json* f = find(*pc, "f");
      m.pollClose = PollCloseFrame{u->get<std::string>(), f ? *f : Json()};
    }
  }
  if (const Json* gc = find(j, "gc"); gc && gc->is_object()) m.groupControl = groupControlOf(*gc);
  if (const Json* pv = find(j, "pv"); pv && pv->is_object()) m.preview = pairsOf(*pv);
  m.text = strictText(j, "m").value_or("");
  m.senderWremId = strictText(j, "h");
  m.senderAvatar = strictNumber(j, "av");
  m.senderEdPub = strictText(j, "e");
  m.senderOnion = strictText(j, "o");
  m.senderXPub = strictText(j, "x");
  m.burnSeconds = strictNumber(j, "b");
  m.msgUid = strictText(j, "u");
  m.replyTo = strictText(j, "q");
  m.groupId = strictText(j, "g");
  m.imageB64 = strictText(j, "i");
  m.unsend = strictText(j, "un");
  m.deliveredUid = strictText(j, "dr");
  if (const Json* nd = find(j, "nd")) m.need = NeedFrame::fromJson(*nd);
  m.canResend = isOne(j, "cr");
  m.secure = isOne(j, "sc");
  m.fileB64 = strictText(j, "f");
  m.fileName = strictText(j, "fn");
  m.voice = isOne(j, "vo");
  m.voiceDisguised = isOne(j, "vd");
  m.mediaId = strictText(j, "mid");
  m.chunkIndex = strictNumber(j, "ci");
  m.chunkTotal = strictNumber(j, "ct");
  m.pvImg = isOne(j, "pi");
  if (const Json* rs = present(j, "rs")) {
    if (!rs->is_array()) throw Spoiled{};
    std::vector<std::string> roster;
    for (const auto& e : *rs) roster.push_back(textForm(e));
    m.roster = std::move(roster);
  }
  m.powNonce = strictNumber(j, "pw");
  m.supporterBadge = strictText(j, "bg");
  m.powBitsUsed = strictNumber(j, "pb");
  if (const Json* rp = present(j, "rp")) {
    if (!rp->is_array()) throw Spoiled{};
    std::vector<StringPairs> records;
    for (const auto& e : *rp) {
      if (!e.is_object()) throw Spoiled{};
      records.push_back(pairsOf(e));
    }
    m.rosterParticipants = std::move(records);
  }
  if (const Json* pl = present(j, "pl")) m.poll = *pl;
  m.supportMarker = number(j, "sp");
  if (const Json* ss = find(j, "ss")) m.shots = db::ShotsWord::fromWire(*ss);
  if (const Json* gs = find(j, "gs")) m.groupShots = db::GroupShotsWord::fromWire(*gs);
  m.shotsNudge = isOne(j, "gu");
  if (const Json* al = find(j, "al")) m.album = albumFromWire(*al);
  m.gif = isOne(j, "gf");
  if (const Json* w = find(j, "w"); w && w->is_number() && w->get<double>() > 0) m.writtenAt = truncated(*w);
  m.endNotice = isOne(j, "ge");
  m.playsOpus = isOne(j, "op");
  m.typing = isOne(j, "ty");
  if (const Json* cp = find(j, "cp")) m.caps = capsFromWire(*cp);
  if (const Json* pg = find(j, "pg"); pg && pg->is_number_integer()) m.protoGen = truncated(*pg);
  m.addrSeed = text(j, "as");
  m.faceSig = text(j, "fs");
  if (auto rq = text(j, "rq"); rq && rt::utf16Length(*rq) <= kMaxPqRestart) m.pqRestart = std::move(rq);
  return m;
}

}  // namespace

std::string unmarked(std::string_view text) {
  if (!mayHoldMarks(text)) return std::string(text);
  return db::unmarked(std::string(text));
}

nlohmann::json unmarkedJson(const nlohmann::json& value) {
  nlohmann::json copy = value;
  cleanInPlace(copy);
  return copy;
}

std::string textForm(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> stickerOf(std::string_view ref) {
  auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto a = ref.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  const auto b = ref.find(':', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view pack = ref.substr(0, a), id = ref.substr(a + 1, b - a - 1), n = ref.substr(b + 1);
  if (pack.empty() || pack.size() > 16 || !isLower(pack[0])) return std::nullopt;
  for (char c : pack)
    if (!isLower(c) && !isDigit(c)) return std::nullopt;
  auto whole = [&](std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits || s[0] == '0') return false;
    for (char c : s)
      if (!isDigit(c)) return false;
    return true;
  };
  if (!whole(id, 4) || !whole(n, 3)) return std::nullopt;
  return std::string(pack) + ":" + std::string(id) + ":" + std::string(n);
}

std::optional<db::AlbumTag> albumFromWire(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  const Json* id = find(v, "id");
  if (!id || !id->is_string()) return std::nullopt;
  const auto& s = id->get_ref<const std::string&>();
  if (s.size() < 16 || s.size() > 32) return std::nullopt;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  // Whole numbers, also when written as 2.0.
  auto whole = [](const Json* x) -> std::optional<std::int64_t> {
    if (!x || !x->is_number()) return std::nullopt;
    if (x->is_number_float()) {
      const double d = x->get<double>();
      if (d != std::trunc(d) || std::abs(d) > 1e6) return std::nullopt;
    }
    return truncated(*x);
  };
  const auto n = whole(find(v, "n"));
  const auto i = whole(find(v, "i"));
  if (!n || *n < 2 || *n > 32 || !i || *i < 0 || *i >= *n) return std::nullopt;
  return db::AlbumTag{s, *n, *i};
}

UnwrappedMessage unwrapMessage(std::string_view text) noexcept {
  if (!text.starts_with(kEnvelopePrefix)) return plain(text);
  try {
    return read(text);
  } catch (...) {
    return plain(text);
  }
}

}  // namespace velmo::messaging
