#include "contacts/scam_shield_rules.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <stdexcept>

namespace velmo::contacts::shield {

namespace {

#include "contacts/scam_words.inc"

// ECMAScript's \w (and the word boundary's word characters): ASCII only, also
// in Unicode mode without case folding.
constexpr std::u16string_view kWordChars = u"A-Za-z0-9_";
// ECMAScript's \s: white space and line terminators.
constexpr std::u16string_view kSpaceChars = u"\\t\\n\\x{0B}\\f\\r\\p{Zs}\\x{2028}\\x{2029}\\x{FEFF}";

bool asciiPunct(char16_t c) { return c < 0x80 && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
                                     !(c >= u'A' && c <= u'Z') && c > 0x20; }

std::u16string join(WordList words) {
  std::u16string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += u'|';
    out += words[i];
  }
  return out;
}

}  // namespace

const std::vector<NamedList>& wordLists() {
  static const std::vector<NamedList> lists = {
      {"notBefore", kNotBefore},       {"notAfter", kNotAfter},         {"notWithin", kNotWithin},
      {"offer", kOffer},               {"lateOffer", kLateOffer},       {"lateVerbRe", kLateVerb},
      {"payBack", kPayBack},           {"trVerbRe", kTrVerb},           {"trMoneyRe", kTrMoney},
      {"moneyRe", kMoney},             {"payVerbRe", kPayVerb},         {"rushAfter", kRushAfter},
      {"rushAnywhere", kRushAnywhere}, {"benignSecret", kBenignSecret}, {"enterRe", kEnter},
      {"walletWordsRe", kWalletWords}, {"secretRe", kSecret},           {"secretVerbRe", kSecretVerb},
      {"claimRe", kClaim},             {"deskRe", kDesk},               {"velmoDeskExtra", kVelmoDeskExtra},
      {"brandRe", kBrand},             {"accountThreat", kAccountThreat}, {"profit", kProfit},
      {"chineseNegations", kChineseNegations},
  };
  return lists;
}

WordList wordList(std::string_view name) {
  for (const auto& l : wordLists())
    if (l.name == name) return l.words;
  throw std::out_of_range("no word list " + std::string(name));
}

std::u16string icuSource(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size() + s.size() / 4);
  bool inClass = false;
  bool classStart = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const bool first = classStart;
    classStart = false;
    if (c == u'\\' && i + 1 < s.size()) {
      const char16_t e = s[++i];
      if (e == u'd') {
        out += inClass ? u"0-9" : u"[0-9]";
      } else if (e == u'w') {
        out += inClass ? std::u16string(kWordChars) : u"[" + std::u16string(kWordChars) + u"]";
      } else if (e == u's') {
        out += inClass ? std::u16string(kSpaceChars) : u"[" + std::u16string(kSpaceChars) + u"]";
      } else if (e == u'b' && !inClass) {
        out += u"(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))";
      } else if ((e == u'p' || e == u'P') && i + 1 < s.size() && s[i + 1] == u'{') {
        const std::size_t close = s.find(u'}', i);
        out += u'\\';
        out += s.substr(i, close - i + 1);
        i = close;
      } else {
        out += u'\\';
        out += e;
      }
      continue;
    }
    if (inClass) {
      if (c == u']' && !first) {
        inClass = false;
        out += c;
      } else if (c == u'^' && first) {
        out += c;
        classStart = true;  // what follows "[^" still opens the class
      } else if (c == u'-') {
        const bool edge = first || (i + 1 < s.size() && s[i + 1] == u']');
        out += edge ? u"\\-" : u"-";
      } else if (c == u' ') {
        out += u"\\x{20}";
      } else if (asciiPunct(c)) {
        out += u'\\';
        out += c;
      } else {
        out += c;
      }
      continue;
    }
    if (c == u'[') {
      inClass = true;
      classStart = true;
      out += c;
    } else if (c == u'$') {
      out += u"\\z";
    } else if (c == u'.') {
      out += u"[^\\n\\r\\x{2028}\\x{2029}]";
    } else {
      out += c;
    }
  }
  return out;
}

bool holdsHan(std::u16string_view w) {
  for (std::size_t i = 0; i < w.size();) {
    UChar32 c;
    U16_NEXT(w.data(), i, w.size(), c);
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(c, &status) == USCRIPT_HAN) return true;
  }
  return false;
}

std::u16string anyOf(WordList a, WordList b) {
  std::vector<std::u16string_view> plain, han;
  for (WordList l : {a, b})
    for (auto w : l) (holdsHan(w) ? han : plain).push_back(w);
  std::vector<std::u16string> parts;
  if (!plain.empty()) parts.push_back(u"(?<![\\p{L}\\p{N}])(?:" + join(plain) + u")(?![\\p{L}\\p{N}])");
  if (!han.empty()) parts.push_back(u"(?:" + join(han) + u")");
  std::u16string out = u"(?:";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += u'|';
    out += parts[i];
  }
  return out + u")";
}

std::u16string anyOf(WordList words) { return anyOf(words, {}); }

namespace {

constexpr std::u16string_view kStop = u"[.!?。！？؟\\n]";
constexpr std::u16string_view kSentenceStart = u"[.!?。！？\\n][^.!?。！？\\n]*$";
constexpr std::u16string_view kHanOffer = u"(?<![给給])我(?:马上|馬上|立刻|现在|現在|会|會|就|先)?$";
constexpr std::u16string_view kTrx = u"\\bT[1-9A-HJ-NP-Za-km-z]{33}\\b";
constexpr std::u16string_view kXmr = u"\\b4[0-9AB][1-9A-HJ-NP-Za-km-z]{93}\\b";
constexpr std::u16string_view kEth = u"\\b0x[a-fA-F0-9]{40}\\b";
// Case-insensitive "\bbc1[qp][a-z0-9]{38,86}\b", with the cases written out
// (case folding would also let a few non-ASCII letters stand in).
constexpr std::u16string_view kBtcBech32 = u"\\b[bB][cC]1[qQpP][a-zA-Z0-9]{38,86}\\b";
constexpr std::u16string_view kBtcLegacy = u"\\b[13][a-km-zA-HJ-NP-Z1-9]{25,34}\\b";
constexpr std::u16string_view kFillerOnly =
    u"^(?:[\\s,:-]+(?:the|a|an|your|el|la|los|las|le|les|l'|der|die|das|dem|den|il|lo|o|os|as|of|de|del|da|do|"
    u"di|della|dello|dal|dalla|du|des|von|vom|at|official|oficial|officiel|officielle|offizielle|offizielles|"
    u"ufficiale|службы|служба|компании|from|dari|في|من|از|لدى))*[\\s,:-]*$";
constexpr std::u16string_view kFeature = u"^(?:'s|\\s+(?:for|of|in|on|is|was|with|that|works)(?![\\p{L}\\p{N}]))";
constexpr std::u16string_view kHost = u"(?:https?://|www\\.)?([\\p{L}\\p{N}][\\p{L}\\p{N}-]*(?:\\.[\\p{L}\\p{N}-]+)+)";
constexpr std::u16string_view kVelmoHeader =
    u"^[^\\p{L}\\p{N}]*velmo[ -]?(?:team|support|security|admin)\\s*[:|\\-]|^[^\\p{L}\\p{N}]*[\\[【(（]\\s*velmo"
    u"[^\\]】)）]{0,20}[\\]】)）]|velmo (?:team|support|security) here|velmo (?:destek|güvenlik) ekib\\p{L}*";
constexpr std::u16string_view kNegatedBefore =
    u"(?<!(?:no|not|not in a|not an?|nothing|without|non|sin|no es|não é|sans|pas|ohne|nicht|senza|non è|без|не|"
    u"tanpa|không|bukan|değil|hiç) )";

constexpr std::u16string_view kVelmoWord[] = {u"velmo"};

// The words not preceded by a negation and one space. The words are looked
// for first: the same test as the look-behind alone, but the engine tries the
// look-behind's alternatives from each of its start positions only where a
// word begins, not at every unit of the text.
std::u16string notNegated(const std::u16string& words) {
  return u"(?=" + words + u")" + std::u16string(kNegatedBefore) + words;
}

}  // namespace

std::vector<RuleSource> ruleSources() {
  auto L = [](std::string_view n) { return wordList(n); };
  return {
      {"stop", std::u16string(kStop)},
      {"sentenceStart", std::u16string(kSentenceStart)},
      {"hanOffer", std::u16string(kHanOffer)},
      {"trx", std::u16string(kTrx)},
      {"xmr", std::u16string(kXmr)},
      {"eth", std::u16string(kEth)},
      {"btcBech32", std::u16string(kBtcBech32)},
      {"btcLegacy", std::u16string(kBtcLegacy)},
      {"fillerOnly", std::u16string(kFillerOnly)},
      {"feature", std::u16string(kFeature)},
      {"host", std::u16string(kHost)},
      {"velmoHeader", std::u16string(kVelmoHeader)},
      {"brandHeader", u"^[^\\p{L}\\p{N}]*[\\[【(（]\\s*" + anyOf(L("brandRe")) + u"\\s*[\\]】)）]"},
      {"notBefore", anyOf(L("notBefore")) +
                        u"[\\s\\p{P}]*(?:(?:ever|should|must|can|will|pernah|bao giờ|[\\p{L}\\p{N}']{1,3})"
                        u"[\\s\\p{P}]*)?$"},
      {"notAfter", u"^[\\s\\p{P}]*(?:[\\p{L}\\p{N}']+[\\s\\p{P}]*)?" + anyOf(L("notAfter"))},
      {"notWithin", anyOf(L("notWithin"))},
      {"offer", anyOf(L("offer")) + u"[\\s\\p{P}]*(?:[\\p{L}\\p{N}']{1,8}[\\s\\p{P}]*)?$"},
      {"lateOffer", anyOf(L("lateOffer"))},
      {"lateVerb", anyOf(L("lateVerbRe"))},
      {"payBack", anyOf(L("payBack"))},
      {"payVerb", anyOf(L("payVerbRe"))},
      {"money", anyOf(L("moneyRe"))},
      {"trVerb", anyOf(L("trVerbRe"))},
      {"trMoney", anyOf(L("trMoneyRe"))},
      {"rushAfter", notNegated(anyOf(L("rushAfter")))},
      {"rushAnywhere", notNegated(anyOf(L("rushAnywhere")))},
      {"secret", anyOf(L("secretRe"))},
      {"secretVerb", anyOf(L("secretVerbRe"))},
      {"benignSecret", anyOf(L("benignSecret"))},
      {"enter", anyOf(L("enterRe"))},
      {"walletWords", anyOf(L("walletWordsRe"))},
      {"claim", anyOf(L("claimRe"))},
      {"desk", anyOf(L("deskRe"))},
      {"velmoDesk", anyOf(L("deskRe"), L("velmoDeskExtra"))},
      {"brand", anyOf(L("brandRe"))},
      {"velmo", anyOf(kVelmoWord)},
      {"accountThreat", anyOf(L("accountThreat"))},
      {"profit", anyOf(L("profit"))},
  };
}

namespace {

// The translated source of a named rule (ruleSources is only walked while the
// rules are built, once).
struct Translated {
  std::vector<RuleSource> all = ruleSources();
  std::u16string of(std::string_view name) const {
    for (const auto& r : all)
      if (r.name == name) return icuSource(r.ecma);
    throw std::out_of_range("no rule " + std::string(name));
  }
};

}  // namespace

namespace {
const Translated& translated() {
  static const Translated t;
  return t;
}
#define VELMO_RULE(member) member(translated().of(#member).c_str())
}  // namespace

Rules::Rules()
    : VELMO_RULE(stop), VELMO_RULE(sentenceStart), VELMO_RULE(hanOffer), VELMO_RULE(trx), VELMO_RULE(xmr),
      VELMO_RULE(eth), VELMO_RULE(btcBech32), VELMO_RULE(btcLegacy), VELMO_RULE(fillerOnly), VELMO_RULE(feature),
      VELMO_RULE(velmoHeader), VELMO_RULE(brandHeader), VELMO_RULE(notBefore), VELMO_RULE(notAfter),
      VELMO_RULE(notWithin), VELMO_RULE(offer), VELMO_RULE(lateOffer), VELMO_RULE(lateVerb), VELMO_RULE(payBack),
      VELMO_RULE(payVerb), VELMO_RULE(money), VELMO_RULE(trVerb), VELMO_RULE(trMoney), VELMO_RULE(rushAfter),
      VELMO_RULE(rushAnywhere), VELMO_RULE(secret), VELMO_RULE(secretVerb), VELMO_RULE(benignSecret),
      VELMO_RULE(enter), VELMO_RULE(walletWords), VELMO_RULE(claim), VELMO_RULE(desk), VELMO_RULE(velmoDesk),
      VELMO_RULE(brand), VELMO_RULE(velmo), VELMO_RULE(accountThreat), VELMO_RULE(profit) {}

#undef VELMO_RULE

const Rules& rules() {
  static const Rules r;
  return r;
}

}  // namespace velmo::contacts::shield
