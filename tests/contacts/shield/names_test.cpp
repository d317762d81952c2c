// Look-alike names and hosts, and the linear search for host names.
#include "contacts/scam_shield_names.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <string>
#include <utility>
#include <vector>

#include "contacts/scam_shield_rules.h"
#include "messaging/chat/icu_patterns.h"

namespace velmo::contacts::shield {
namespace {

using messaging::chat_text::u16;
using messaging::chat_text::u8;

TEST(ShieldNames, NormaliseName) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Alice   Smith ", "alice smith"},
      {"   ", ""},
      {"\xD0\xB0pple", "apple"},                 // Cyrillic а
      {"\xCE\xBF\xCE\xBA", "ok"},                 // Greek ο κ
      {"P\xD0\x90YPAL", "paypal"},                // Cyrillic А lower-cased first
      {"g00gle", "google"},
      {"paypa1", "paypal"},
      {"\xC9\xA1oogle", "google"},                // script g
      {"Stra\xC3\x9F" "e", "strasse"},            // ß becomes two letters
      {"\xC3\x89milie \xC5\x81ukasz", "emilie lukasz"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},    // İ lower-cases to i and a combining dot
      {"caf\xC3\xA9\t\n bar", "cafe bar"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(u8(normaliseName(u16(in))), want) << in;
}

TEST(ShieldNames, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    int d;
  };
  const Case cases[] = {
      {"", "", 0},        {"abc", "abc", 0},    {"abc", "abd", 1},    {"abc", "ab", 1},
      {"ab", "abc", 1},   {"abc", "acb", 2},    {"kitten", "sitting", 3}, {"a", "abcd", 3},
      {"", "ab", 2},      {"", "abc", 3},       {"abcdef", "abc", 3}, {"abcd", "dcba", 4},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 1},  // over UTF-16 units: the pairs share their lead
  };
  for (const Case& c : cases) EXPECT_EQ(editDistance(u16(c.a), u16(c.b)), c.d) << c.a << " / " << c.b;
}

TEST(ShieldNames, LookalikeHost) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", false},
      {"p\xD0\xB0ypal.com", true},            // a label mixing Latin and Cyrillic, first of all
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", false},  // all Cyrillic
      {"paypal.com", false},
      {"www.paypal.com", false},
      {"PayPal.com", false},
      {"accounts.google.com", false},
      {"paypal.me", false},                   // genuine neighbours
      {"paypal-community.com", false},
      {"binance.us", false},
      {"user.github.io", false},
      {"paypa1.com", true},                   // through the normalised form
      {"g00gle.com", true},
      {"paypall.com", true},                  // one letter added
      {"gogle.com", true},                    // one dropped
      {"goolge.com", false},                  // two edits, nothing else
      {"paypal-secure.com", true},            // a brand with a suffix
      {"secure-binance.net", true},
      {"login-velmo.app", true},
      {"google.com-login.net", true},       // the real domain glued to a suffix
      {"google-docs.net", false},             // google is no brand word for hyphens
      {"google.com.evil.net", true},          // the real domain as a sub-domain
      {"google.com.br", false},               // a country variant
      {"mail.google.com.br", false},
      {"xgoogle.com.evil.net", false},        // not at a label start
      {"apple.com.cn", false},
      {"apple.com.xyz", true},
      {"example.org", false},
      {"ledgerr.com", true},
      {"velmo.app", false},
      {"velmo.ap", true},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(lookalikeHost(u16(host)), want) << host;
  EXPECT_EQ(wellKnownDomains().size(), 28u);
  EXPECT_EQ(genuineNeighbours().size(), 7u);
}

// The host names eachHost finds, as text.
std::vector<std::string> hostsOf(const icu::UnicodeString& t) {
  std::vector<std::string> out;
  eachHost(t, [&](HostSpan h) {
    out.push_back(u8(t.tempSubStringBetween(h.start, h.end)));
    return true;
  });
  return out;
}

// The same by the host pattern itself (group 1 of each match).
std::vector<std::string> hostsByPattern(const icu::UnicodeString& t) {
  std::u16string src;
  for (const auto& r : ruleSources())
    if (r.name == "host") src = icuSource(r.ecma);
  IcuPattern p(src.c_str());
  std::vector<std::string> out;
  auto m = p.over(t);
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status)) out.push_back(u8(m->group(1, status)));
  return out;
}

TEST(ShieldNames, TheHostScanFindsWhatTheHostPatternFinds) {
  const char* texts[] = {
      "see https://paypal-secure.com/login now",
      "www.example.com and http://x and www.com",
      "a.b.c.d-e.f- -g.h ..x.y. z.",
      "-start.com .dot.com a-.b",
      "https://www.bank.co.uk/a?b=c.d",
      "mail me at ann@mail.example.org.",
      "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84 \xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD",
      "\xF0\x9D\x90\x80\xF0\x9D\x90\x81.com \xF0\x9F\x98\x80.com",  // astral letters; an emoji is none
      "1.2.3.4:80 v2.0 e.g. i.e.",
      "httpss://a.b http://.a.b www..a.b",
      "no hosts here at all",
      "",
      ".",
      "a.",
      "a.-",
      "\xE2\x80\x94x.y\xE2\x80\x94",
  };
  for (const char* t : texts) EXPECT_EQ(hostsOf(u16(t)), hostsByPattern(u16(t))) << t;
  // Lone surrogates break runs in both.
  icu::UnicodeString lone = u16("ab");
  lone.append(char16_t(0xD800)).append(u16("c.de ")).append(char16_t(0xDC00)).append(u16("x.y"));
  EXPECT_EQ(hostsOf(lone), hostsByPattern(lone));
}

TEST(ShieldNames, LongRunsWithoutADotAreScannedOnce) {
  // The pattern backtracks over every start of such a run; the scan visits
  // each unit a bounded number of times, and still finds the host after it.
  std::string run(200'000, 'a');
  for (std::size_t i = 1; i < run.size(); i += 7) run[i] = '-';
  const std::vector<std::string> found = hostsOf(u16(run + " paypa1.com"));
  EXPECT_EQ(found, std::vector<std::string>{"paypa1.com"});
  const std::vector<std::string> glued = hostsOf(u16(std::string(100'000, 'b') + ".c"));
  ASSERT_EQ(glued.size(), 1u);
  EXPECT_EQ(glued[0].size(), 100'002u);
}

}  // namespace
}  // namespace velmo::contacts::shield
