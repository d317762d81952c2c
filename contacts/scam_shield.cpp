#include "contacts/scam_shield.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>

#include "contacts/scam_shield_names.h"
#include "contacts/scam_shield_rules.h"

namespace velmo::contacts {

using icu::UnicodeString;
using messaging::chat_text::isSpace;
using messaging::chat_text::u16;
using shield::IcuPattern;
using shield::Rules;

namespace shield_scan {

struct Span {
  int start = 0;
  int end = 0;
};
using Spans = std::vector<Span>;

// Every match of p in s, in order (the global search).
Spans finds(const IcuPattern& p, const UnicodeString& s) {
  Spans out;
  auto m = p.over(s);
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    out.push_back({m->start(status), m->end(status)});
  }
  return out;
}

// Whether p matches somewhere in s[from, to) (the window taken as a text of
// its own: ^ and $ at its ends, nothing outside it seen).
bool within(const IcuPattern& p, const UnicodeString& s, int from, int to) {
  from = std::max(0, from);
  to = std::min(s.length(), to);
  if (to < from) return false;
  return p.anywhere(s.tempSubStringBetween(from, to));
}

bool holdsChineseNegation(const UnicodeString& s, int from, int to) {
  const UnicodeString w = s.tempSubStringBetween(std::max(0, from), std::min(s.length(), to));
  for (auto n : shield::wordList("chineseNegations"))
    if (w.indexOf(n.data(), int(n.size()), 0) >= 0) return true;
  return false;
}

// The first index of spans whose start is at or after pos.
std::size_t firstFrom(const Spans& spans, int pos) {
  return std::size_t(std::lower_bound(spans.begin(), spans.end(), pos,
                                      [](const Span& s, int p) { return s.start < p; }) -
                     spans.begin());
}

// One request's texts and the matches the tests share.
class Scan {
 public:
  Scan(UnicodeString plain, UnicodeString lower, std::vector<int> toLower)
      : r_(shield::rules()), plain_(std::move(plain)), lower_(std::move(lower)), toLower_(std::move(toLower)) {
    for (const Span& s : finds(r_.stop, lower_)) stops_.push_back(s.start);
  }

  bool fakeSupport() const {
    if (r_.velmoHeader.anywhere(lower_)) return true;
    if (r_.brandHeader.anywhere(lower_)) return true;
    const Spans claims = finds(r_.claim, lower_);
    if (said(claimEnds(claims, finds(r_.velmo, lower_), finds(r_.velmoDesk, lower_)))) return true;
    if (said(claimEnds(claims, finds(r_.brand, lower_), finds(r_.desk, lower_)))) return true;
    std::vector<int> threats;
    for (const Span& s : finds(r_.accountThreat, lower_)) threats.push_back(s.end);
    return said(threats);
  }

  bool asksSecret() const {
    if (r_.benignSecret.anywhere(lower_)) return false;
    const Spans verbs = finds(r_.secretVerb, lower_);
    const Spans secrets = finds(r_.secret, lower_);
    if (hitAsk(pairs(verbs, secrets, 40))) return true;
    if (hitAsk(pairs(secrets, verbs, 40))) return true;
    return hitAsk(pairs(finds(r_.enter, lower_), finds(r_.walletWords, lower_), 30));
  }

  bool payRush() const {
    for (const IcuPattern* p : {&r_.btcLegacy, &r_.btcBech32, &r_.eth, &r_.xmr, &r_.trx}) {
      for (const Span& s : finds(*p, plain_))
        if (rushed(toLower_[s.start], toLower_[s.end])) return true;
    }
    const Spans money = finds(r_.money, lower_);
    std::vector<Span> asks = pairs(finds(r_.payVerb, lower_), money, 30);
    const std::vector<Span> tr = pairs(finds(r_.trMoney, lower_), finds(r_.trVerb, lower_), 30);
    asks.insert(asks.end(), tr.begin(), tr.end());
    for (const Span& p : asks) {
      if (negated(p.start, p.end)) continue;
      if (within(r_.offer, lower_, p.start - 20, p.start) || within(r_.hanOffer, lower_, p.start - 20, p.start))
        continue;
      if (within(r_.payBack, lower_, p.start, p.end)) continue;
      if (rushed(p.start, p.end)) return true;
    }
    for (const Span& p : pairs(money, finds(r_.lateVerb, lower_), 30)) {
      const UnicodeString a = lower_.tempSubString(0, p.start);
      int from = 0;
      {
        auto m = r_.sentenceStart.over(a);
        UErrorCode status = U_ZERO_ERROR;
        if (m->find(status) && U_SUCCESS(status)) from = m->start(status);
      }
      if (r_.lateOffer.anywhere(a.tempSubString(from))) continue;
      if (r_.hanOffer.anywhere(a)) continue;
      if (negated(p.start, p.end)) continue;
      if (rushed(p.start, p.end)) return true;
    }
    return false;
  }

  bool profit() const { return r_.profit.anywhere(lower_); }

 private:
  // Pairs of an A match followed by the first B match at or after its end,
  // within gap units and with no sentence stop between them.
  Spans pairs(const Spans& as, const Spans& bs, int gap) const {
    Spans out;
    if (bs.empty()) return out;
    for (const Span& a : as) {
      const std::size_t i = firstFrom(bs, a.end);
      if (i == bs.size()) continue;
      const Span& b = bs[i];
      if (b.start - a.end > gap) continue;
      if (stopBetween(a.end, b.start)) continue;
      out.push_back({a.start, b.end});
    }
    return out;
  }

  bool stopBetween(int from, int to) const {
    auto it = std::lower_bound(stops_.begin(), stops_.end(), from);
    return it != stops_.end() && *it < to;
  }

  bool negated(int start, int end) const {
    if (within(r_.notBefore, lower_, start - 24, start)) return true;
    if (holdsChineseNegation(lower_, start - 24, start)) return true;
    return within(r_.notAfter, lower_, end, end + 24);
  }

  bool hitAsk(const Spans& ps) const {
    for (const Span& p : ps) {
      if (negated(p.start, p.end)) continue;
      if (within(r_.notWithin, lower_, p.start, p.end)) continue;
      if (holdsChineseNegation(lower_, p.start, p.end)) continue;
      return true;
    }
    return false;
  }

  // The first match starting at or after pos, within 40 units, whose gap from
  // pos holds only separators and filler words.
  std::optional<Span> next(int pos, const Spans& ms) const {
    for (std::size_t i = firstFrom(ms, pos); i < ms.size() && ms[i].start - pos <= 40; ++i) {
      if (r_.fillerOnly.anywhere(lower_.tempSubStringBetween(pos, ms[i].start))) return ms[i];
    }
    return std::nullopt;
  }

  bool featureAfter(int pos) const {
    auto m = r_.feature.over(lower_);
    UErrorCode status = U_ZERO_ERROR;
    m->region(pos, lower_.length(), status);
    return U_SUCCESS(status) && m->lookingAt(status) && U_SUCCESS(status);
  }

  std::vector<int> claimEnds(const Spans& claims, const Spans& who, const Spans& desk) const {
    std::vector<int> ends;
    if (claims.empty() || who.empty() || desk.empty()) return ends;
    for (const Span& c : claims) {
      if (auto w = next(c.end, who)) {
        if (auto d = next(w->end, desk)) {
          const Span d2 = next(d->end, desk).value_or(*d);
          if (!featureAfter(d2.end)) ends.push_back(d2.end);
        }
      }
      if (auto d = next(c.end, desk)) {
        const Span d2 = next(d->end, desk).value_or(*d);
        if (auto w = next(d2.end, who)) ends.push_back(w->end);
      }
    }
    return ends;
  }

  // Whether some claim is said rather than asked (the sentence it stands in
  // does not end in a question mark).
  bool said(const std::vector<int>& ends) const {
    for (int e : ends) {
      auto it = std::lower_bound(stops_.begin(), stops_.end(), e);
      if (it == stops_.end()) return true;
      const char16_t c = lower_.charAt(*it);
      if (c != u'?' && c != u'？' && c != u'؟') return true;
    }
    return false;
  }

  bool rushed(int start, int end) const {
    if (!rushAnywhere_) rushAnywhere_ = finds(r_.rushAnywhere, lower_);
    for (const Span& s : *rushAnywhere_)
      if (std::abs(s.start - start) <= 120) return true;
    if (!rushAfter_) rushAfter_ = finds(r_.rushAfter, lower_);
    for (const Span& s : *rushAfter_)
      if (s.start > start && s.start <= end + 60) return true;
    return false;
  }

  const Rules& r_;
  UnicodeString plain_;
  UnicodeString lower_;
  std::vector<int> toLower_;  // a position of plain -> the same place in lower
  std::vector<int> stops_;    // the sentence stops of lower
  mutable std::optional<Spans> rushAnywhere_, rushAfter_;
};

// The text as judged: trimmed, cut to its first units, curly apostrophes made
// straight, white space runs made one space.
UnicodeString plainOf(const UnicodeString& raw) {
  int from = 0, to = raw.length();
  while (from < to && isSpace(raw.charAt(from))) ++from;
  while (to > from && isSpace(raw.charAt(to - 1))) --to;
  UnicodeString cut = raw.tempSubStringBetween(from, std::min(to, from + kShieldTextUnits));
  UnicodeString out;
  bool space = false;
  for (int i = 0; i < cut.length(); ++i) {
    char16_t c = cut.charAt(i);
    if (isSpace(c)) {
      space = true;
      continue;
    }
    if (space) out.append(u' ');
    space = false;
    if (c == u'\u2019' || c == u'\u2018') c = u'\'';
    out.append(c);
  }
  if (space) out.append(u' ');
  return out;
}

// Lower-cases plain, and maps each of its positions (0..length) to the same
// place in the lower-cased text: lower-casing may change the length ("İ"
// becomes two units), and wallet addresses are found in plain.
UnicodeString lowerWithMap(const UnicodeString& plain, std::vector<int>& map) {
  UnicodeString lower(plain);
  lower.toLower(icu::Locale::getRoot());
  map.assign(plain.length() + 1, 0);
  int at = 0;
  for (int i = 0; i < plain.length();) {
    const UChar32 c = plain.char32At(i);
    const int w = U16_LENGTH(c);
    int len = w;
    if (c >= 0x80) {
      UChar buf[8];
      UChar in[2];
      int inLen = 0;
      U16_APPEND_UNSAFE(in, inLen, c);
      UErrorCode status = U_ZERO_ERROR;
      len = u_strToLower(buf, 8, in, inLen, "", &status);
      if (U_FAILURE(status)) len = w;
    }
    for (int k = 0; k < w; ++k) map[i + k] = at;
    at += len;
    i += w;
  }
  map[plain.length()] = at;
  if (at != lower.length()) {
    // Never expected (the root lower-casing of a code point does not depend on
    // its neighbours' lengths); keep positions inside the text all the same.
    for (int& m : map) m = std::min(m, lower.length());
  }
  return lower;
}

}  // namespace shield_scan

using namespace shield_scan;

ShieldResult checkImpersonation(std::string_view senderId, const std::vector<ShieldContact>& contacts) {
  const UnicodeString n = shield::normaliseName(u16(senderId));
  if (n.isEmpty()) return {};
  for (const auto& c : contacts) {
    if (c.wremId == senderId) continue;
    const UnicodeString ci = shield::normaliseName(u16(c.wremId));
    const UnicodeString cn = c.nickname.empty() ? UnicodeString() : shield::normaliseName(u16(c.nickname));
    if (n == ci || (!cn.isEmpty() && n == cn) || shield::editDistance(n, ci) == 1) {
      return ShieldResult{{ShieldHit{"name_match", c.nickname.empty() ? c.wremId : c.nickname}}};
    }
  }
  return {};
}

ShieldResult scanRequest(std::string_view text) {
  const UnicodeString raw = u16(text);
  UnicodeString plain = plainOf(raw);
  if (plain.isEmpty()) return {};
  std::vector<int> map;
  UnicodeString lower = lowerWithMap(plain, map);
  const Scan scan(std::move(plain), std::move(lower), std::move(map));
  ShieldResult out;
  if (scan.fakeSupport()) out.hits.push_back({"fake_support", std::nullopt});
  if (scan.asksSecret()) out.hits.push_back({"asks_secret", std::nullopt});
  bool lookalike = false;
  shield::eachHost(raw, [&](shield::HostSpan h) {
    lookalike = shield::lookalikeHost(raw.tempSubStringBetween(h.start, h.end));
    return !lookalike;
  });
  if (lookalike) out.hits.push_back({"lookalike_link", std::nullopt});
  if (scan.payRush()) out.hits.push_back({"pay_rush", std::nullopt});
  if (scan.profit()) out.hits.push_back({"profit_promise", std::nullopt});
  return out;
}

ShieldResult shieldCheck(const std::vector<ShieldContact>& contacts, std::string_view senderId,
                         std::string_view text) {
  ShieldResult out = checkImpersonation(senderId, contacts);
  ShieldResult found = scanRequest(text);
  out.hits.insert(out.hits.end(), found.hits.begin(), found.hits.end());
  return out;
}

}  // namespace velmo::contacts
