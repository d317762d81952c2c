#include "contacts/handle_lookup.h"

#include <nlohmann/json.hpp>

#include "engine/tor_web.h"
#include "runtime/encoding.h"
#include "runtime/utf8.h"

namespace velmo::contacts {

namespace {

constexpr std::uint32_t kFaceFlag = 8;

bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

}  // namespace

bool isHandle(std::string_view text) {
  if (text.size() < 3 || text.size() > 20) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The white space of typed text: the ASCII controls tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF.
bool isTypedSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0xFEFF;
}

bool spaceAt(std::string_view text, std::size_t& i, char32_t* cp) {
  const std::size_t from = i;
  const char32_t c = rt::nextCodePoint(text, i);
  if (cp) *cp = c;
  // A stray byte stands for itself as a code point; only a whole sequence counts.
  return isTypedSpace(c) && (c < 0x80 || i - from > 1);
}

std::string trimTyped(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end) {
    std::size_t i = start;
    if (!spaceAt(text, i)) break;
    start = i;
  }
  // From the back: find the last code point that is not white space.
  std::size_t lastEnd = start;
  for (std::size_t i = start; i < end;) {
    if (!spaceAt(text, i)) lastEnd = i;
  }
  return std::string(text.substr(start, lastEnd - start));
}

std::string registryHost() {
  std::string base = engine::relayWebBase();
  for (std::string_view scheme : {"https://", "http://"}) {
    if (startsWith(base, scheme)) {
      base.erase(0, scheme.size());
      break;
    }
  }
  if (const auto slash = base.find('/'); slash != std::string::npos) base.resize(slash);
  return asciiLower(base);
}

std::optional<std::string> handleFromInput(std::string_view text) { return handleFromInput(text, registryHost()); }

std::optional<std::string> handleFromInput(std::string_view text, std::string_view host) {
  std::string t = asciiLower(trimTyped(text));
  if (t.empty()) return std::nullopt;
  if (startsWith(t, "https://")) t.erase(0, 8);
  if (startsWith(t, "http://")) t.erase(0, 7);
  const std::string lowHost = asciiLower(host);
  if (!lowHost.empty() && startsWith(t, lowHost + "/@")) t.erase(0, lowHost.size() + 1);
  if (!startsWith(t, "@")) return std::nullopt;
  std::string rest = t.substr(1);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (!isHandle(rest)) return std::nullopt;
  return rest;
}

std::optional<signal::LsInvite> NotYetHandleLinks::v4OfLink(const std::string& /*link*/) {
  asked("v4OfLink");
  return std::nullopt;
}

std::optional<std::string> v4FaceOfLink(HandleLinks& links, const std::string& link) {
  std::optional<signal::LsInvite> invite;
  try {
    invite = links.v4OfLink(link);
  } catch (...) {
    return std::nullopt;
  }
  if (!invite || (invite->flags & kFaceFlag) == 0 || !invite->edPublic || invite->edPublic->size() != 32) {
    return std::nullopt;
  }
  return rt::toHex(*invite->edPublic);
}

std::optional<std::string> inviteFromRegistryJson(std::string_view document, std::string_view handle,
                                                  HandleLinks& links) {
  const nlohmann::json doc = nlohmann::json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto names = doc.find("names");
  if (names == doc.end() || !names->is_object()) return std::nullopt;
  const auto entry = names->find(std::string(handle));
  if (entry == names->end() || !entry->is_string()) return std::nullopt;
  const auto invite = doc.find("invite");
  if (invite == doc.end() || !invite->is_string()) return std::nullopt;
  const std::string link = invite->get<std::string>();
  if (!startsWith(link, "velmo://share")) return std::nullopt;
  // Only a version 4 invite binds its keys to the face key; an older link
  // (whatever id it names) is bound to nothing and is never served for a handle.
  const auto face = v4FaceOfLink(links, link);
  if (!face || *face != asciiLower(entry->get<std::string>())) return std::nullopt;
  return link;
}

RegistryFetch lookupFetch(bool quiet) {
  if (quiet) return [](std::string url) { return engine::decoyTorGetJson(std::move(url)); };
  return [](std::string url) { return engine::handleLookupGet(std::move(url)); };
}

rt::Task<std::string> resolveHandle(std::string handle, RegistryFetch fetch, std::shared_ptr<HandleLinks> links) {
  const std::string h = asciiLower(handle);
  if (!isHandle(h)) co_return "error: that is not a handle";
  std::string answer;
  try {
    auto fetching = fetch(engine::handleRecordUrl(h));
    answer = co_await fetching;
  } catch (...) {
    co_return "error: couldn't reach the registry";
  }
  if (startsWith(answer, "error:")) {
    if (answer.find("status 404") != std::string::npos) co_return "error: nobody has claimed @" + h;
    co_return "error: couldn't reach the registry";
  }
  if (auto link = inviteFromRegistryJson(answer, h, *links)) co_return *link;
  co_return "error: nobody has claimed @" + h;
}

}  // namespace velmo::contacts
