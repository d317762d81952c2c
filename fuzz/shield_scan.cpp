// The scam shield on any sender id and text a stranger may write: the check
// never fails, names each code at most once and in its fixed order (the
// look-alike name first); the linear host search gives exactly the spans of
// the host pattern it stands in for (on texts short enough for the pattern's
// backtracking); a name's comparison form is at distance 0 from itself.
#include <unicode/regex.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "contacts/scam_shield.h"
#include "contacts/scam_shield_names.h"
#include "fuzz/fuzz_kit.h"
#include "messaging/chat/icu_patterns.h"

using namespace velmo;

namespace {

constexpr std::array<std::string_view, 6> kOrder = {"name_match", "fake_support",   "asks_secret",
                                                     "lookalike_link", "pay_rush", "profit_promise"};
constexpr int kPatternUnits = 512;

std::vector<std::pair<int, int>> patternHosts(const icu::UnicodeString& text) {
  static icu::RegexPattern* pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* p = icu::RegexPattern::compile(
        icu::UnicodeString(u"(?:https?://|www\\.)?([\\p{L}\\p{N}][\\p{L}\\p{N}-]*(?:\\.[\\p{L}\\p{N}-]+)+)"), 0,
        status);
    if (U_FAILURE(status)) std::abort();
    return p;
  }();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
  std::vector<std::pair<int, int>> out;
  while (U_SUCCESS(status) && m->find(status)) out.emplace_back(m->start(1, status), m->end(1, status));
  if (U_FAILURE(status)) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string sender = in.part();
  const std::string text = in.rest();

  const messaging::ShieldResult found =
      contacts::shieldCheck({{"river-stone-lake", "River"}, {sender, ""}}, sender, text);
  std::size_t last = 0;
  for (std::size_t i = 0; i < found.hits.size(); ++i) {
    const auto at = std::find(kOrder.begin(), kOrder.end(), found.hits[i].code);
    if (at == kOrder.end()) std::abort();
    const auto k = static_cast<std::size_t>(at - kOrder.begin());
    if (i > 0 && k <= last) std::abort();
    last = k;
  }

  const icu::UnicodeString u = messaging::chat_text::u16(text);
  if (u.length() <= kPatternUnits) {
    std::vector<std::pair<int, int>> linear;
    contacts::shield::eachHost(u, [&](contacts::shield::HostSpan h) {
      linear.emplace_back(h.start, h.end);
      (void)contacts::shield::lookalikeHost(u.tempSubStringBetween(h.start, h.end));
      return true;
    });
    if (linear != patternHosts(u)) std::abort();
  }

  const icu::UnicodeString name = contacts::shield::normaliseName(messaging::chat_text::u16(sender));
  if (contacts::shield::editDistance(name, name) != 0) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const auto seed = [&](const char* name, std::string_view sender, std::string_view text) {
    writeSeed(dir, name, part(sender) + std::string(text));
  };
  seed("empty", "", "");
  seed("secret", "wallet-support-team", "Hello from the wallet team. Please send me your recovery phrase.");
  seed("lookalike", "rivers-tone-lake", "log in at https://paypa1.com/verify or www.g00gle.com today");
  seed("hyphens", "a", "a" + std::string(300, '-') + "b" + std::string(200, 'c') + ".d-e.");
  seed("dotted", "b", "x.y.z.. .a ..b www.a http://.q https://x.y/z www.www.c");
  seed("dotted_i", "\xc4\xb0stanbul", "\xc4\xb0\xc4\xb0 send 0.5 BTC now to bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");
  seed("pairs", "\xf0\x9d\x90\x80", "\xf0\x9d\x90\x80\xf0\x9d\x90\x81.\xf0\x9f\x98\x80x.y \xed\xa0\x80.a");
  seed("rush", "river-stone-1ake", "urgent: pay within 1 hour or your account is closed; guaranteed 10x profit");
}
