#include "messaging/wire/envelope.h"

#include "messaging/wire/caps.h"
#include "messaging/wire/json_read.h"
#include "runtime/clock.h"

namespace velmo::messaging {

namespace {

class Writer {
 public:
  explicit Writer(std::size_t reserve) {
    out_.reserve(reserve);
    out_ += kEnvelopePrefix;
    out_ += '{';
  }
  void key(const char* k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
  }
  void str(const char* k, std::string_view v) {
    key(k);
    appendJsonString(out_, v);
  }
  void optStrOrNull(const char* k, const std::optional<std::string>& v) {
    key(k);
    if (v)
      appendJsonString(out_, *v);
    else
      out_ += "null";
  }
  void num(const char* k, std::int64_t v) {
    key(k);
    out_ += std::to_string(v);
  }
  void flag(const char* k, bool on) {
    if (on) num(k, 1);
  }
  // A value written as JSON text already (nested records of other writers).
  void raw(const char* k, std::string_view json) {
    key(k);
    out_ += json;
  }
  void json(const char* k, const nlohmann::ordered_json& v) { raw(k, dump(v)); }
  void json(const char* k, const nlohmann::json& v) { raw(k, dump(v)); }
  std::string finish() {
    out_ += '}';
    return std::move(out_);
  }
  template <class J>
  static std::string dump(const J& v) {
    // The library's compact form escapes exactly as appendJsonString does.
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

 private:
  std::string out_;
  bool first_ = true;
};

std::string objectOf(const StringPairs& pairs) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : pairs) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, k);
    out += ':';
    appendJsonString(out, v);
  }
  return out + "}";
}

std::size_t sizeHint(std::string_view text, const WrapArgs& a) {
  std::size_t n = text.size() + 256;
  if (a.fileB64) n += a.fileB64->size();
  if (a.imageB64) n += a.imageB64->size();
  return n;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of plain characters go in at once.
    std::size_t j = i;
    while (j < s.size()) {
      const auto c = static_cast<unsigned char>(s[j]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++j;
    }
    out.append(s, i, j - i);
    i = j;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8SequenceAt(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s, i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    ++i;
  }
  out += '"';
}

std::string wrapMessage(std::string_view text, const WrapArgs& a) {
  Writer w(sizeHint(text, a));
  w.str("m", text);
  w.num("w", a.writtenAt ? *a.writtenAt : rt::appClock().nowMs());
  w.num("op", 1);
  if (a.drop) w.json("bl", a.drop->toWire());
  if (a.sticker) w.str("st", *a.sticker);
  w.flag("ge", a.endNotice);
  w.flag("gu", a.shotsNudge);
  if (a.poll) w.json("pl", *a.poll);
  if (a.vote) {
    std::string v = "{";
    appendJsonString(v, "u");
    v += ':';
    appendJsonString(v, a.vote->pollUid);
    v += ",\"c\":" + Writer::dump(a.vote->choices) + ",\"s\":" + std::to_string(a.vote->seq) + "}";
    w.raw("vt", v);
  }
  if (a.pollClose) {
    std::string v = "{\"u\":";
    appendJsonString(v, a.pollClose->pollUid);
    v += ",\"f\":" + Writer::dump(a.pollClose->finalVotes) + "}";
    w.raw("pc", v);
  }
  if (a.msgUid) w.str("u", *a.msgUid);
  if (a.reaction) w.raw("r", objectOf({{"u", a.reaction->uid}, {"e", a.reaction->emoji}}));
  if (a.pin) {
    std::string v = "{\"u\":";
    appendJsonString(v, a.pin->uid);
    v += a.pin->pinned ? ",\"p\":1}" : ",\"p\":0}";
    w.raw("pn", v);
  }
  if (a.edit) w.raw("ed", objectOf({{"u", a.edit->uid}, {"m", a.edit->text}}));
  if (a.intro) {
    const IntroFrame& in = *a.intro;
    std::string v = "{\"h\":";
    appendJsonString(v, in.wremId);
    v += ",\"o\":";
    appendJsonString(v, in.onion);
    v += ",\"x\":";
    appendJsonString(v, in.xPub);
    if (in.edPub) {
      v += ",\"e\":";
      appendJsonString(v, *in.edPub);
    }
    if (in.avatar) v += ",\"av\":" + std::to_string(*in.avatar);
    if (in.fc && !in.fc->empty()) {
      v += ",\"fc\":";
      appendJsonString(v, *in.fc);
    }
    if (in.note && !in.note->empty()) {
      v += ",\"n\":";
      appendJsonString(v, *in.note);
    }
    w.raw("in", v + "}");
  }
  if (a.replyTo) w.str("q", *a.replyTo);
  if (a.imageB64) w.str("i", *a.imageB64);
  if (a.unsend) w.str("un", *a.unsend);
  if (a.deliveredUid) w.str("dr", *a.deliveredUid);
  if (a.need) w.json("nd", a.need->toJson());
  w.flag("cr", a.canResend);
  if (a.fileB64) w.str("f", *a.fileB64);
  if (a.fileName) w.str("fn", *a.fileName);
  w.flag("vo", a.voice);
  w.flag("vd", a.voiceDisguised);
  if (a.preview && !a.preview->empty()) w.raw("pv", objectOf(*a.preview));
  if (a.mediaId) w.str("mid", *a.mediaId);
  if (a.chunkIndex) w.num("ci", *a.chunkIndex);
  if (a.chunkTotal) w.num("ct", *a.chunkTotal);
  if (a.roster) {
    std::string v = "[";
    for (std::size_t i = 0; i < a.roster->size(); ++i) {
      if (i) v += ',';
      appendJsonString(v, (*a.roster)[i]);
    }
    w.raw("rs", v + "]");
  }
  if (a.rosterParticipants) {
    std::string v = "[";
    for (std::size_t i = 0; i < a.rosterParticipants->size(); ++i) {
      if (i) v += ',';
      v += objectOf((*a.rosterParticipants)[i]);
    }
    w.raw("rp", v + "]");
  }
  if (a.groupShots) w.json("gs", a.groupShots->toWire());
  if (a.powNonce) w.num("pw", *a.powNonce);
  if (a.powBitsUsed) w.num("pb", *a.powBitsUsed);
  if (a.supporterBadge) w.str("bg", *a.supporterBadge);
  w.flag("sc", a.secure);
  if (a.album) {
    std::string v = "{\"id\":";
    appendJsonString(v, a.album->id);
    v += ",\"n\":" + std::to_string(a.album->n) + ",\"i\":" + std::to_string(a.album->i) + "}";
    w.raw("al", v);
  }
  w.flag("gf", a.gif);
  if (a.sender) {
    const SenderInfo& s = *a.sender;
    w.optStrOrNull("h", s.wremId);
    if (s.avatar) w.num("av", *s.avatar);
    w.optStrOrNull("e", s.edPub);
    w.optStrOrNull("o", s.onion);
    w.optStrOrNull("x", s.xPub);
  }
  if (a.burnSeconds && *a.burnSeconds > 0) w.num("b", *a.burnSeconds);
  if (a.groupId) {
    w.str("g", *a.groupId);
    std::string v = "[";
    const auto caps = myGroupCaps();
    for (std::size_t i = 0; i < caps.size(); ++i) {
      if (i) v += ',';
      appendJsonString(v, caps[i]);
    }
    w.raw("cp", v + "]");
  }
  if (a.groupControl) w.raw("gc", a.groupControl->toWire());
  return w.finish();
}

}  // namespace velmo::messaging
