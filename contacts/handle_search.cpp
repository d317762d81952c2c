#include "contacts/handle_search.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "contacts/handle_lookup.h"
#include "engine/tor_web.h"
#include "messaging/wire/envelope.h"
#include "runtime/utf8.h"

namespace velmo::contacts {

namespace {

bool letterOrNumber(char32_t cp) {
  switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
  }
}

// Unmarked, each run of white space one space, trimmed, and cut to at most
// `limit` UTF-16 units (never inside a pair).
std::string cleanText(const std::string& raw, std::size_t limit) {
  const std::string plain = messaging::unmarked(raw);
  std::string spaced;
  spaced.reserve(plain.size());
  bool inSpace = false;
  for (std::size_t i = 0; i < plain.size();) {
    const std::size_t at = i;
    if (spaceAt(plain, i)) {
      if (!inSpace) spaced.push_back(' ');
      inSpace = true;
      continue;
    }
    inSpace = false;
    spaced.append(plain, at, i - at);
  }
  const std::string trimmed = trimTyped(spaced);
  std::size_t units = 0;
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::size_t at = i;
    const char32_t cp = rt::nextCodePoint(trimmed, i);
    units += cp > 0xFFFF ? 2 : 1;
    if (units > limit) return trimmed.substr(0, at);
  }
  return trimmed;
}

// Keeps, of the events of one pass over an answer, only the members of the
// entries of the root object's "results" (the last such member, as a decoder
// keeping the last of repeated keys would) and at most 20 valid entries, so
// that a large or deeply nested hostile answer costs one pass and little memory.
class PeopleReader {
 public:
  bool rootObject = false;
  std::optional<std::vector<PublicHandle>> results;

  // Whether the text of the next key or string is wanted (else it is only checked).
  bool wantsKey() const { return depth_ == 1 || (inEntry_ && depth_ == 3); }
  bool wantsString() const { return inEntry_ && depth_ == 3 && textSlotOf(member_) != nullptr; }

  void boolean(bool v) {
    if (inEntry_ && depth_ == 3) {
      clearMember();
      if (member_ == Member::verified) entry_.verified = v;
    }
    scalar();
  }
  void other() { scalar(); }  // null, a number, or a string not wanted
  void string(std::string v) {
    if (inEntry_ && depth_ == 3) {
      clearMember();
      if (auto* slot = textSlot()) *slot = std::move(v);
    }
    scalar();
  }
  void key(const std::string& k) {
    if (depth_ == 1) {
      rootResults_ = k == "results";
    } else if (inEntry_ && depth_ == 3) {
      member_ = k == "handle"     ? Member::handle
                : k == "name"     ? Member::name
                : k == "bio"      ? Member::bio
                : k == "fp"       ? Member::fp
                : k == "verified" ? Member::verified
                                  : Member::other;
    }
  }
  void open(bool object) {
    if (depth_ == 0) {
      rootObject = object;
    } else if (depth_ == 1 && rootResults_) {
      if (object) {
        results.reset();
        inResults_ = false;
      } else {
        results.emplace();
        inResults_ = true;
      }
    } else if (depth_ == 2 && inResults_ && object) {
      inEntry_ = true;
      entry_ = Entry{};
    } else if (depth_ == 3 && inEntry_) {
      clearMember();
    }
    ++depth_;
  }
  void close() {
    --depth_;
    if (depth_ == 2 && inEntry_) {
      inEntry_ = false;
      take();
    } else if (depth_ == 1 && inResults_) {
      inResults_ = false;
    }
  }

 private:
  enum class Member { other, handle, name, bio, fp, verified };
  struct Entry {
    std::optional<std::string> handle, name, bio, fp;
    bool verified = false;
  };

  using TextMember = std::optional<std::string> Entry::*;
  static TextMember textSlotOf(Member m) {
    switch (m) {
      case Member::handle: return &Entry::handle;
      case Member::name: return &Entry::name;
      case Member::bio: return &Entry::bio;
      case Member::fp: return &Entry::fp;
      default: return nullptr;
    }
  }
  std::optional<std::string>* textSlot() {
    const auto slot = textSlotOf(member_);
    return slot ? &(entry_.*slot) : nullptr;
  }
  // A member given again, or given as a non-text, forgets what it held.
  void clearMember() {
    if (auto* slot = textSlot()) slot->reset();
    if (member_ == Member::verified) entry_.verified = false;
  }
  void scalar() {
    if (depth_ == 1 && rootResults_) {
      results.reset();
      inResults_ = false;
    }
  }
  void take() {
    if (!results || results->size() >= kPeopleShown) return;
    if (!entry_.handle || !isHandle(*entry_.handle)) return;
    PublicHandle p;
    p.handle = *entry_.handle;
    p.name = entry_.name ? cleanText(*entry_.name, 40) : std::string();
    p.bio = entry_.bio ? cleanText(*entry_.bio, 121) : std::string();
    p.fingerprint = entry_.fp ? cleanText(*entry_.fp, 9) : std::string();
    p.verified = entry_.verified;
    results->push_back(std::move(p));
  }

  int depth_ = 0;
  bool rootResults_ = false;  // the root member being read is "results"
  Member member_ = Member::other;
  bool inResults_ = false;
  bool inEntry_ = false;
  Entry entry_;
};

// One pass over a JSON text (RFC 8259: no comments, no trailing commas, strings
// of valid UTF-8 with paired surrogate escapes, nothing but white space after
// the value), without recursion, telling the reader what it meets. False for
// any text that is not JSON.
class PeopleScan {
 public:
  PeopleScan(std::string_view text, PeopleReader& reader) : s_(text), r_(reader) {}

  bool run() {
    std::vector<bool> objects;  // the open containers, innermost last
    bool wantValue = true;
    for (;;) {
      skipSpace();
      if (wantValue) {
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{' || c == '[') {
          ++at_;
          r_.open(c == '{');
          objects.push_back(c == '{');
          skipSpace();
          if (at_ < s_.size() && s_[at_] == (c == '{' ? '}' : ']')) {
            ++at_;
            r_.close();
            objects.pop_back();
            wantValue = false;
            continue;
          }
          if (c == '{' && !member()) return false;
          continue;  // a value follows
        }
        if (!scalar()) return false;
        wantValue = false;
        continue;
      }
      if (objects.empty()) return at_ == s_.size();
      if (at_ >= s_.size()) return false;
      const char c = s_[at_++];
      if (c == ',') {
        if (objects.back() && !member()) return false;
        wantValue = true;
      } else if (c == (objects.back() ? '}' : ']')) {
        r_.close();
        objects.pop_back();
      } else {
        return false;
      }
    }
  }

 private:
  void skipSpace() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++at_;
    }
  }
  // A key and its colon.
  bool member() {
    skipSpace();
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    key_.clear();
    if (!text(r_.wantsKey() ? &key_ : nullptr)) return false;
    r_.key(key_);
    skipSpace();
    if (at_ >= s_.size() || s_[at_] != ':') return false;
    ++at_;
    return true;
  }
  bool scalar() {
    const char c = s_[at_];
    if (c == '"') {
      if (r_.wantsString()) {
        std::string v;
        if (!text(&v)) return false;
        r_.string(std::move(v));
      } else {
        if (!text(nullptr)) return false;
        r_.other();
      }
      return true;
    }
    if (c == 't') return word("true", [this] { r_.boolean(true); });
    if (c == 'f') return word("false", [this] { r_.boolean(false); });
    if (c == 'n') return word("null", [this] { r_.other(); });
    if (!number()) return false;
    r_.other();
    return true;
  }
  template <class F>
  bool word(std::string_view w, F then) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    then();
    return true;
  }
  bool digits() {
    const std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > from;
  }
  bool number() {
    if (s_[at_] == '-') ++at_;
    if (at_ >= s_.size()) return false;
    if (s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }
  int hex4() {
    if (at_ + 4 > s_.size()) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_ + i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return -1;
      v = v * 16 + d;
    }
    at_ += 4;
    return v;
  }
  // The length of a valid UTF-8 sequence of more than one byte at i, or 0.
  std::size_t wide(std::size_t i) const {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else return 0;
    if (i + n > s_.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
      if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    }
    return n;
  }
  // A string at '"'; its decoded text goes to out when one is given.
  bool text(std::string* out) {
    ++at_;
    for (;;) {
      const std::size_t from = at_;
      while (at_ < s_.size()) {
        const unsigned char c = static_cast<unsigned char>(s_[at_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at_;
      }
      if (out) out->append(s_, from, at_ - from);
      if (at_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = wide(at_);
        if (n == 0) return false;
        if (out) out->append(s_, at_, n);
        at_ += n;
        continue;
      }
      // An escape.
      if (++at_ >= s_.size()) return false;
      const char e = s_[at_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          int cp = hex4();
          if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(at_, 2) != "\\u") return false;
            at_ += 2;
            const int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) rt::appendUtf8(*out, static_cast<char32_t>(cp));
          continue;
        }
        default: return false;
      }
      if (out) out->push_back(plain);
    }
  }

  std::string_view s_;
  PeopleReader& r_;
  std::size_t at_ = 0;
  std::string key_;
};

}  // namespace

bool looksLikePerson(std::string_view text) {
  const std::string t = trimTyped(text);
  return !t.empty() && t.front() == '@';
}

std::optional<std::string> peopleQuery(std::string_view text) {
  const std::string trimmed = trimTyped(text);
  if (!rt::isValidUtf8(trimmed)) return std::nullopt;
  gchar* low = g_utf8_strdown(trimmed.data(), static_cast<gssize>(trimmed.size()));
  std::string lowered = low ? low : "";
  g_free(low);
  if (!lowered.empty() && lowered.front() == '@') lowered.erase(0, 1);
  std::string joined;
  std::size_t points = 0;
  std::size_t alnum = 0;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < lowered.size();) {
    const std::size_t at = i;
    char32_t cp = 0;
    if (spaceAt(lowered, i, &cp)) {
      pendingSpace = !joined.empty();
      continue;
    }
    const bool an = letterOrNumber(cp);
    if (!an && cp != '_' && cp != '-' && cp != '.') return std::nullopt;
    if (pendingSpace) {
      joined.push_back(' ');
      ++points;
      pendingSpace = false;
    }
    joined.append(lowered, at, i - at);
    ++points;
    if (an) ++alnum;
  }
  if (points < 3 || points > 32 || alnum < 3) return std::nullopt;
  return joined;
}

std::string peopleSearchUrl() { return engine::relayWebBase() + "/handle/search"; }

PeoplePost peoplePost(bool quiet) {
  if (quiet) return [](std::string url, std::string body) { return engine::decoyTorPost(std::move(url), std::move(body)); };
  return [](std::string url, std::string body) { return engine::searchPost(std::move(url), std::move(body)); };
}

rt::Task<PeopleAnswer> searchPeople(std::string text, PeoplePost post) {
  const auto query = peopleQuery(text);
  if (!query) co_return PeopleAnswer{};
  const std::string body = nlohmann::json{{"q", *query}}.dump();
  std::string answer;
  try {
    auto posting = post(peopleSearchUrl(), body);
    answer = co_await posting;
  } catch (...) {
    co_return PeopleAnswer{PeopleError::unreachable, {}};
  }
  if (answer.rfind("error:", 0) == 0) {
    if (answer.find("status 429") != std::string::npos) co_return PeopleAnswer{PeopleError::busy, {}};
    if (answer.find("tor") != std::string::npos) co_return PeopleAnswer{PeopleError::offline, {}};
    co_return PeopleAnswer{PeopleError::unreachable, {}};
  }
  co_return PeopleAnswer{PeopleError::none, parsePeople(answer)};
}

std::vector<PublicHandle> parsePeople(std::string_view answer) {
  PeopleReader reader;
  bool ok = false;
  try {
    ok = PeopleScan(answer, reader).run();
  } catch (...) {
    return {};
  }
  if (!ok || !reader.rootObject || !reader.results) return {};
  return std::move(*reader.results);
}

}  // namespace velmo::contacts
