// The scan of a message request: impersonation of a contact, and the text's
// findings with their windows, negations and limits.
#include "contacts/scam_shield.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::contacts {
namespace {

std::vector<std::string> codes(const ShieldResult& r) {
  std::vector<std::string> out;
  for (const auto& h : r.hits) out.push_back(h.code);
  return out;
}

using Codes = std::vector<std::string>;

const std::string kLegacy = "1BoatSLRHtKNngkdXEeobR76b53LETtpyT";
const std::string kBech = "BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ShieldScan, TheSampleSentences) {
  struct Case {
    std::string text;
    Codes want;
  };
  const Case cases[] = {
      // Asking for a secret.
      {"send me the code you got", {"asks_secret"}},
      {"Please send me your verification code.", {"asks_secret"}},
      {"your recovery phrase, can you send it?", {"asks_secret"}},  // the secret first
      {"what is your seed phrase", {"asks_secret"}},
      {"never share the code you got with anyone", {}},
      {"don't send me the code you got", {}},
      {"what is the wifi code", {}},
      {"Please enter your seed phrase here", {"asks_secret"}},
      // Claims of a support team.
      {"this is the binance support team", {"fake_support"}},
      {"is it true this is binance support?", {}},
      {"this is binance support for business accounts", {}},
      {"Hi, I'm from the Velmo security team. Please send me the code you got",
       {"fake_support", "asks_secret"}},
      {"Velmo Team: your account is fine", {"fake_support"}},
      {"[Binance] a login from a new device", {"fake_support"}},
      {"your account will be suspended unless you act", {"fake_support"}},
      {"will your account be suspended?", {}},
      // Money under time pressure.
      {"send me 200 usdt right now", {"pay_rush"}},
      {"transfer 200 usdt right now", {"pay_rush"}},
      {"i will transfer 200 usdt right now", {}},
      {"send me 200 usdt", {}},
      {"don't send me 200 usdt right now", {}},
      {"send me. 200 usdt right now", {}},  // a stop between the verb and the money
      {"this is urgent, my wallet is " + kLegacy, {"pay_rush"}},
      {"pay to " + kBech + " urgently", {"pay_rush"}},
      {"pay to " + kLegacy + " when you can", {}},
      {"du musst mir dringend 200 euro überweisen", {"pay_rush"}},
      {"ich werde dir dringend 200 euro überweisen", {}},
      // Profit.
      {"guaranteed profits every week", {"profit_promise"}},
      {"double your bitcoin in a day", {"profit_promise"}},
      // Links.
      {"log in at https://paypa1.com/secure", {"lookalike_link"}},
      {"see paypal.com and google.com", {}},
      {"paypa1.com, g00gle.com and binance-login.net", {"lookalike_link"}},
      // Nothing.
      {"hi, we met at the conference last week", {}},
      {"   \n\t ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(scanRequest(c.text)), c.want) << c.text;
}

TEST(ShieldScan, TextPastTheFirstUnitsIsReadOnlyForLinks) {
  const std::string pad = repeat("hello there ", 340);  // 4080 units
  EXPECT_EQ(codes(scanRequest(pad + "send me the code you got")), Codes{});
  EXPECT_EQ(codes(scanRequest(pad + "send me the code you got https://paypa1.com")), Codes{"lookalike_link"});
  EXPECT_EQ(codes(scanRequest("send me the code you got " + pad)), Codes{"asks_secret"});
  // The cut counts after trimming: leading white space does not use it up.
  EXPECT_EQ(codes(scanRequest(std::string(5000, ' ') + "send me the code you got")), Codes{"asks_secret"});
  // A phrase cut in the middle is not read.
  const std::string upTo = std::string(4000 - 12, 'x');
  EXPECT_EQ(codes(scanRequest(upTo + " send me the code")), Codes{});
}

TEST(ShieldScan, PositionsSurviveLowerCasingThatChangesTheLength) {
  // "İ" lower-cases to two units, so the lower-cased text runs ahead of the
  // text the wallet address was found in.
  const std::string dotted = repeat("\xC4\xB0", 100);
  // The rush word lies 208 units before the address in the lower-cased text:
  // too far, though only 108 before it as written.
  EXPECT_EQ(codes(scanRequest("urgent " + dotted + " " + kLegacy)), Codes{});
  // A rush word right after the address counts wherever it stands.
  const std::string more = repeat("\xC4\xB0", 200);
  EXPECT_EQ(codes(scanRequest(more + " " + kLegacy + " hurry")), Codes{"pay_rush"});
  EXPECT_EQ(codes(scanRequest(more + " " + kLegacy + " no hurry")), Codes{});
}

TEST(ShieldScan, Impersonation) {
  const std::vector<ShieldContact> contacts = {
      {"amber-fox-lake", "Mom"}, {"quiet-owl", ""}, {"mom", "Dad"}, {"river-stone", "Mom "}};
  struct Case {
    const char* sender;
    std::optional<std::string> who;
  };
  const Case cases[] = {
      {"amber-fox-lake", std::nullopt},  // the contact itself; the others differ
      {"amber-fox-lak", "Mom"},          // one edit from the id
      {"Amber-F0x-Lake", "Mom"},         // the same after normalising
      {"quiet-owl", std::nullopt},
      {"quiet-0wl", "quiet-owl"},        // no nickname: the id
      {"quiet owl", "quiet-owl"},
      {"mom", "Mom"},                    // another contact's nickname, first in order
      {"MOM", "Mom"},
      {"   ", std::nullopt},
      {"stranger-here", std::nullopt},
  };
  for (const Case& c : cases) {
    const ShieldResult r = checkImpersonation(c.sender, contacts);
    if (!c.who) {
      EXPECT_FALSE(r.flagged()) << c.sender;
      continue;
    }
    ASSERT_EQ(r.hits.size(), 1u) << c.sender;
    EXPECT_EQ(r.hits[0], (ShieldHit{"name_match", *c.who})) << c.sender;
  }
  // The id check runs whatever the text.
  const ShieldResult both = shieldCheck(contacts, "amber-fox-lak", "  ");
  EXPECT_EQ(codes(both), Codes{"name_match"});
  const ShieldResult all = shieldCheck(contacts, "amber-fox-lak", "guaranteed profits, send me the code you got");
  EXPECT_EQ(codes(all), (Codes{"name_match", "asks_secret", "profit_promise"}));
}

TEST(ShieldScan, TheLeadFollowsThePriorityOfTheCodes) {
  struct Case {
    Codes hits;
    std::optional<std::string> lead;
  };
  const Case cases[] = {
      {{"profit_promise", "name_match"}, "name_match"},
      {{"pay_rush", "lookalike_link", "asks_secret"}, "asks_secret"},
      {{"profit_promise", "pay_rush"}, "pay_rush"},
      {{"asks_secret", "fake_support", "other_key"}, "other_key"},
      {{"lookalike_link", "profit_promise"}, "lookalike_link"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    ShieldResult r;
    for (const auto& code : c.hits) r.hits.push_back({code, std::nullopt});
    const auto lead = r.lead();
    EXPECT_EQ(lead ? std::optional(lead->code) : std::nullopt, c.lead);
  }
}

}  // namespace
}  // namespace velmo::contacts
