#include "messaging/chat/mentions.h"

#include <unicode/uchar.h>

#include "runtime/utf8.h"

namespace velmo::messaging {

namespace {

// The white space of a mention query (Unicode white space, as the composer
// sees it).
bool mentionSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// The code point that ends just before byte `at`.
char32_t codePointBefore(std::string_view text, std::size_t at) {
  std::size_t i = at - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && at - i < 4) --i;
  std::size_t j = i;
  const char32_t c = rt::nextCodePoint(text, j);
  return j == at ? c : char32_t(static_cast<unsigned char>(text[at - 1]));
}

bool idLetter(char c) { return c >= 'a' && c <= 'z'; }

// The end of an id "[a-z]+-[a-z]+-[a-z]+" starting at i, or 0. Each run takes
// every letter it can (a run holds no hyphen), so there is nothing to try again.
std::size_t mentionIdEnd(std::string_view text, std::size_t i) {
  for (int run = 0; run < 3; ++run) {
    if (run > 0) {
      if (i >= text.size() || text[i] != '-') return 0;
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && idLetter(text[i])) ++i;
    if (i == start) return 0;
  }
  return i;
}

}  // namespace

std::string lowerMentionText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(char(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = rt::nextCodePoint(s, i);
    if (i == at + 1) {
      out.push_back(s[at]);
      continue;
    }
    rt::appendUtf8(out, c == 0x130 ? c : char32_t(u_tolower(UChar32(c))));
  }
  return out;
}

std::vector<MentionCandidate> mentionable(const std::vector<std::string>& members,
                                          const std::map<std::string, std::optional<int>>& avatars,
                                          const std::string& ownId,
                                          const std::map<std::string, std::string>& nicknames, bool room) {
  std::vector<MentionCandidate> out;
  if (room) return out;
  for (const auto& id : members) {
    if (id == ownId) continue;
    MentionCandidate c{id, std::nullopt, std::nullopt};
    if (auto n = nicknames.find(id); n != nicknames.end() && !n->second.empty()) c.nickname = n->second;
    if (auto a = avatars.find(id); a != avatars.end()) c.avatar = a->second;
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> mentionQuery(std::string_view text, int cursor) {
  if (cursor < 0 || std::size_t(cursor) > text.size()) return std::nullopt;
  const std::string_view head = text.substr(0, std::size_t(cursor));
  const auto at = head.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  if (at > 0 && !mentionSpace(codePointBefore(head, at))) return std::nullopt;
  const std::string_view word = head.substr(at + 1);
  std::size_t i = 0;
  while (i < word.size())
    if (mentionSpace(rt::nextCodePoint(word, i))) return std::nullopt;
  return lowerMentionText(word);
}

std::pair<int, std::string> insertMention(std::string_view text, int cursor, std::string_view id) {
  const std::size_t c = std::min<std::size_t>(std::size_t(std::max(cursor, 0)), text.size());
  const auto at = cursor < 0 ? std::string_view::npos : text.substr(0, c).rfind('@');
  if (at == std::string_view::npos) return {cursor, std::string(text)};
  std::string out(text.substr(0, at));
  out += '@';
  out += id;
  out += ' ';
  const int next = int(out.size());
  out += text.substr(c);
  return {next, out};
}

MentionLook mentionLook(std::optional<std::uint32_t> colour) {
  return MentionLook{700, colour, colour.has_value()};
}

std::vector<MentionSpan> mentionSpans(std::string_view text) {
  std::vector<MentionSpan> out;
  if (text.find('@') == std::string_view::npos) {
    out.push_back({std::string(text), false});
    return out;
  }
  std::size_t plain = 0;
  for (std::size_t at = text.find('@'); at != std::string_view::npos;) {
    const std::size_t end = mentionIdEnd(text, at + 1);
    if (!end) {
      at = text.find('@', at + 1);
      continue;
    }
    if (at > plain) out.push_back({std::string(text.substr(plain, at - plain)), false});
    out.push_back({std::string(text.substr(at, end - at)), true});
    plain = end;
    at = text.find('@', end);
  }
  if (plain < text.size()) out.push_back({std::string(text.substr(plain)), false});
  return out;
}

}  // namespace velmo::messaging
