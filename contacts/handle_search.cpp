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
    const char32_t cp = rt::nextCodePoint(plain, i);
    if (isTypedSpace(cp)) {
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

// Reads an answer as it is decoded, keeping only the members of the entries of
// the root object's "results" (the last such member, as a decoder keeping the
// last of repeated keys would) and at most 20 valid entries, so that a large or
// deeply nested hostile answer costs one pass and little memory.
class PeopleReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool rootObject = false;
  std::optional<std::vector<PublicHandle>> results;

  bool null() override { return scalar(); }
  bool boolean(bool v) override {
    if (inEntry_ && depth_ == 3) {
      clearMember();
      if (member_ == "verified") entry_.verified = v;
    }
    return scalar();
  }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& v) override {
    if (inEntry_ && depth_ == 3) {
      clearMember();
      if (auto* slot = textSlot()) *slot = std::move(v);
    }
    return scalar();
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) rootKey_ = std::move(k);
    else if (inEntry_ && depth_ == 3) member_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }
  bool failed = false;

 private:
  struct Entry {
    std::optional<std::string> handle, name, bio, fp;
    bool verified = false;
  };

  std::optional<std::string>* textSlot() {
    if (member_ == "handle") return &entry_.handle;
    if (member_ == "name") return &entry_.name;
    if (member_ == "bio") return &entry_.bio;
    if (member_ == "fp") return &entry_.fp;
    return nullptr;
  }
  // A member given again, or given as a non-text, forgets what it held.
  void clearMember() {
    if (auto* slot = textSlot()) slot->reset();
    if (member_ == "verified") entry_.verified = false;
  }
  bool scalar() {
    if (depth_ == 1 && rootKey_ == "results") {
      results.reset();
      inResults_ = false;
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) {
      rootObject = object;
    } else if (depth_ == 1 && rootKey_ == "results") {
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
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 2 && inEntry_) {
      inEntry_ = false;
      take();
    } else if (depth_ == 1 && inResults_) {
      inResults_ = false;
    }
    return true;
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
  std::string rootKey_;
  std::string member_;
  bool inResults_ = false;
  bool inEntry_ = false;
  Entry entry_;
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
    const char32_t cp = rt::nextCodePoint(lowered, i);
    if (isTypedSpace(cp)) {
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
    ok = nlohmann::json::sax_parse(answer, &reader);
  } catch (...) {
    return {};
  }
  if (!ok || reader.failed || !reader.rootObject || !reader.results) return {};
  return std::move(*reader.results);
}

}  // namespace velmo::contacts
