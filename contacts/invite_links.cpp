#include "contacts/invite_links.h"

#include <map>
#include <vector>

#include "runtime/encoding.h"

namespace velmo::contacts {

namespace {

// The length of the whitespace character that starts at `at`, or 0: the
// ASCII spaces and the Unicode space separators, line and paragraph
// separators and the byte-order mark, in UTF-8.
std::size_t spaceAt(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto b = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  if (c == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return 3;  // U+FEFF
  return 0;
}

bool hasSpace(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (spaceAt(s, i)) return true;
  }
  return false;
}

// The length of the whitespace character that ends right before `end`, or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n) {
    if (spaceAt(s, end - n) == n) return n;
  }
  return 0;
}

std::string_view trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b) {
    const std::size_t n = spaceAt(s, a);
    if (!n) break;
    a += n;
  }
  while (b > a) {
    const std::size_t n = spaceBefore(s.substr(0, b), b);
    if (!n) break;
    b -= n;
  }
  return s.substr(a, b - a);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query component decoded ("+" is a space, "%xx" a byte); none for a bad escape.
std::optional<std::string> decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The query of a share link read as a URI query: each key with its values in
// order; none when it does not read.
std::optional<std::map<std::string, std::vector<std::string>>> queryOf(std::string_view link) {
  std::string_view q = link.substr(kSharePrefix.size());
  if (auto hash = q.find('#'); hash != std::string_view::npos) q = q.substr(0, hash);
  std::map<std::string, std::vector<std::string>> out;
  std::size_t start = 0;
  while (start <= q.size()) {
    std::size_t amp = q.find('&', start);
    if (amp == std::string_view::npos) amp = q.size();
    const std::string_view part = q.substr(start, amp - start);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (!part.empty()) {
        auto k = decoded(part);
        if (!k) return std::nullopt;
        out[*k].push_back("");
      }
    } else if (eq != 0) {
      auto k = decoded(part.substr(0, eq));
      auto v = decoded(part.substr(eq + 1));
      if (!k || !v) return std::nullopt;
      out[*k].push_back(*v);
    }
    start = amp + 1;
  }
  return out;
}

bool base64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool webQueryChar(char c) {
  return base64UrlChar(c) || c == '.' || c == '~' || c == '%' || c == '+' || c == '/' || c == '=' || c == '&';
}

// A web-form link may start here: at the start, after whitespace, one of
// < ( [ " ' or a direction mark (U+200E, U+200F, U+2066..U+2069).
bool startsAfter(std::string_view s, std::size_t at) {
  if (at == 0) return true;
  const char p = s[at - 1];
  if (p == '<' || p == '(' || p == '[' || p == '"' || p == '\'') return true;
  if (spaceBefore(s, at)) return true;
  if (at >= 3 && static_cast<unsigned char>(s[at - 3]) == 0xE2) {
    const auto b1 = static_cast<unsigned char>(s[at - 2]), b2 = static_cast<unsigned char>(s[at - 1]);
    if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F)) return true;
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
  }
  return false;
}

}  // namespace

std::string inviteLink(ByteView frame) { return std::string(kV4Prefix) + rt::toBase64(frame, rt::Base64::urlNoPad); }

bool isV4Link(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (!t.starts_with(kSharePrefix)) return false;
  auto q = queryOf(t);
  if (!q) return false;
  auto v = q->find("v");
  return v != q->end() && v->second.back() == "4";
}

std::optional<Bytes> inviteOfLink(std::string_view text) {
  try {
    const std::string_view t = trimmed(text);
    if (!t.starts_with(kSharePrefix) || hasSpace(t)) return std::nullopt;
    auto q = queryOf(t);
    if (!q || q->size() != 2) return std::nullopt;
    for (const auto& [k, vs] : *q) {
      if (vs.size() != 1) return std::nullopt;
    }
    auto v = q->find("v");
    auto i = q->find("i");
    if (v == q->end() || i == q->end() || v->second[0] != "4") return std::nullopt;
    const std::string& iv = i->second[0];
    if (iv.empty()) return std::nullopt;
    for (char c : iv) {
      if (!base64UrlChar(c)) return std::nullopt;
    }
    const std::size_t r = (4 - iv.size() % 4) % 4;
    if (r == 3) return std::nullopt;
    auto bytes = rt::fromBase64(iv + std::string(r, '='), rt::Base64::url);
    if (!bytes) return std::nullopt;
    // Only the one canonical form of the frame reads; the text must be that form.
    const std::string canonical = inviteLink(*bytes);
    if (canonical != std::string(kV4Prefix) + iv || canonical != t) return std::nullopt;
    return *bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool devInviteTimeless(const signal::LsInvite& invite, const std::function<bool(const std::string&)>& devKeyByXPub) {
  if (invite.flags & 1u) return false;
  const Bytes& k = invite.identityKey;
  if (k.size() != 33 || k[0] != 5 || !devKeyByXPub) return false;
  return devKeyByXPub(rt::toHex(ByteView(k).subspan(1)));
}

std::string wremUriV2(std::string_view id, std::string_view onion, std::string_view bundle) {
  return std::string(kSharePrefix) + "id=" + std::string(id) + "&onion=" + std::string(onion) +
         "&v=2&bundle=" + std::string(bundle);
}

std::string wremUriV3(std::string_view id, std::string_view onion, std::string_view bundle, std::string_view fc) {
  return std::string(kSharePrefix) + "id=" + std::string(id) + "&onion=" + std::string(onion) +
         "&v=3&bundle=" + std::string(bundle) + "&fc=" + std::string(fc);
}

std::string wremUriV3OrV2(std::string_view id, std::string_view onion, std::string_view bundle, std::string_view fc) {
  if (!fc.empty() && !fc.starts_with("error")) return wremUriV3(id, onion, bundle, fc);
  return wremUriV2(id, onion, bundle);
}

std::optional<std::string> webInviteOf(std::string_view link, std::string_view host) {
  if (!link.starts_with(kSharePrefix)) return std::nullopt;
  const std::string_view rest = link.substr(kSharePrefix.size());
  if (rest.empty() || hasSpace(rest) || rest.find('#') != std::string_view::npos) return std::nullopt;
  return "https://" + std::string(host) + "/i#" + std::string(rest);
}

std::string velmoInviteOf(std::string_view text, std::string_view host) {
  const std::string head = "https://" + std::string(host) + "/i";
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + head.size() + 2 <= text.size() && sameIgnoringCase(text.substr(i, head.size()), head) &&
        (text[i + head.size()] == '#' || text[i + head.size()] == '?') && startsAfter(text, i)) {
      std::size_t j = i + head.size() + 1;
      while (j < text.size() && webQueryChar(text[j])) ++j;
      if (j > i + head.size() + 1) {
        out += kSharePrefix;
        out.append(text.substr(i + head.size() + 1, j - i - head.size() - 1));
        i = j;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace velmo::contacts
