// The people search: the query, the request and the reading of the answer.
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "contacts/handle_lookup.h"
#include "contacts/handle_search.h"
#include "engine/tor_web.h"
#include "runtime/loop.h"

namespace velmo::handle_test {
namespace {

using contacts::parsePeople;
using contacts::peopleQuery;
using contacts::PeopleError;
using contacts::PublicHandle;
using nlohmann::json;

TEST(PeopleQuery, NormalisesOrRefuses) {
  struct Case {
    std::string text;
    std::optional<std::string> query;
  };
  const std::vector<Case> cases = {
      {"@alice", "alice"},
      {"  @Alice   Smith\t ", "alice smith"},
      {"@@alice", std::nullopt},            // only one "@" is dropped
      {"@ a-b", std::nullopt},              // three code points, two letters
      {"a-b.c", "a-b.c"},                   // three letters
      {"ab", std::nullopt},
      {"a b", std::nullopt},                // three code points, two letters
      {"a_b c", "a_b c"},
      {"Ünal Öz", "ünal öz"},
      {"Σοφία", "σοφία"},
      {"علي٣", "علي٣"},                      // letters and an Arabic-Indic digit
      {"日本語", "日本語"},
      {"ali+ce", std::nullopt},
      {"alice!", std::nullopt},
      {"ali\u200bce", std::nullopt},        // a zero-width space is no letter
      {"al\xff" "ice", std::nullopt},
      {"alice\xa0", std::nullopt},         // a stray byte is no white space
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), std::nullopt},
      {"@" + std::string(32, 'b'), std::string(32, 'b')},
      {"aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb"},  // 32 with the space
      {"aaaaaaaaaaaaaaa  \u00a0 bbbbbbbbbbbbbbbbb", std::nullopt},             // 33 once joined
      {"", std::nullopt},
      {"@", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(peopleQuery(c.text), c.query) << c.text;
  EXPECT_TRUE(contacts::looksLikePerson("  @al"));
  EXPECT_FALSE(contacts::looksLikePerson("al@"));
}

json entry(const std::string& handle) { return json{{"handle", handle}, {"name", "N " + handle}}; }

TEST(ParsePeople, ShowsTheFirstTwentyValidEntries) {
  json results = json::array();
  results.push_back(entry("Upper"));  // an upper-case handle is skipped
  for (int i = 0; i < 25; ++i) results.push_back(entry("user_" + std::to_string(i)));
  const auto people = parsePeople(json{{"results", results}}.dump());
  ASSERT_EQ(people.size(), 20u);
  EXPECT_EQ(people.front().handle, "user_0");
  EXPECT_EQ(people.back().handle, "user_19");
  EXPECT_EQ(people.front().name, "N user_0");
}

TEST(ParsePeople, SkipsEntriesWithoutAValidHandle) {
  const json results = json::array({json{{"handle", "ok_one"}}, json{{"handle", "Bad"}}, json{{"handle", "ab"}},
                                     json{{"handle", 7}}, json{{"name", "no handle"}}, json("text"), json(3),
                                     json::array({"x"}), json{{"handle", "@ok_two"}}, json{{"handle", "ok_two"}}});
  const auto people = parsePeople(json{{"results", results}}.dump());
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].handle, "ok_one");
  EXPECT_EQ(people[1].handle, "ok_two");
}

TEST(ParsePeople, CleansTheTexts) {
  const std::string longName = std::string(39, 'n') + "\U0001F600xyz";  // the pair would straddle 40
  const json e = {{"handle", "carol"},
                  {"name", " \u202eCa\u200frol \n\t Smith "},
                  {"bio", std::string(130, 'b')},
                  {"fp", "AB CD  EF GH IJ"},
                  {"verified", true}};
  const json f = {{"handle", "dave"}, {"name", longName}, {"bio", 5}, {"fp", nullptr}, {"verified", "true"}};
  const json g = {{"handle", "erin"}, {"name", {{"x", 1}}}, {"verified", 1}};
  const auto people = parsePeople(json{{"results", {e, f, g}}}.dump());
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0], (PublicHandle{"carol", "Carol Smith", std::string(121, 'b'), true, "AB CD EF "}));
  EXPECT_EQ(people[0].fingerprint.size(), 9u);
  EXPECT_EQ(people[1].name, std::string(39, 'n'));
  EXPECT_EQ(people[1].bio, "");
  EXPECT_EQ(people[1].fingerprint, "");
  EXPECT_FALSE(people[1].verified);
  EXPECT_EQ(people[2].name, "");
  EXPECT_FALSE(people[2].verified);
}

TEST(ParsePeople, AnAnswerOfAnotherShapeGivesNobody) {
  const std::vector<std::string> answers = {
      "",
      "not json",
      "[{\"handle\": \"alice\"}]",
      "{\"results\": {\"handle\": \"alice\"}}",
      "{\"results\": \"alice\"}",
      "{\"results\": [{\"handle\": \"alice\"}]",      // cut short
      "{\"results\": [{\"handle\": \"alice\"}]} x",   // trailing text
      "{\"results\": [{\"handle\": \"alice\"}], \"results\": 1}",  // the last member counts
      "{\"other\": [{\"handle\": \"alice\"}]}",
      "{\"results\": [{\"handle\": \"al\xff\"}]}",
      "{\"deep\": {\"results\": [{\"handle\": \"alice\"}]}}",
  };
  for (const auto& a : answers) EXPECT_TRUE(parsePeople(a).empty()) << a;
  // The last "results" of the root counts, and a member given twice keeps its last value.
  const auto twice = parsePeople(
      "{\"results\": [{\"handle\": \"first\"}], \"results\": [{\"handle\": \"zed\", \"handle\": \"second\"}]}");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].handle, "second");
  // Nested values inside an entry do not leak into it.
  const auto nested = parsePeople(
      "{\"results\": [{\"x\": {\"handle\": \"inner\", \"name\": \"no\"}, \"handle\": \"outer\"}, [{\"handle\": \"arr\"}]]}");
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].handle, "outer");
  EXPECT_EQ(nested[0].name, "");
}

TEST(ParsePeople, AHostileAnswerCostsNoCrash) {
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  EXPECT_TRUE(parsePeople(deep).empty());
  const std::string deepInEntry =
      "{\"results\": [{\"handle\": \"alice\", \"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}]}";
  const auto people = parsePeople(deepInEntry);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].handle, "alice");
}

struct PostSeen {
  std::vector<std::pair<std::string, std::string>> posts;
  std::string answer;
  contacts::PeoplePost post() {
    return [this](std::string url, std::string body) -> rt::Task<std::string> {
      posts.emplace_back(url, body);
      return rt::ready(answer);
    };
  }
};

TEST(SearchPeople, PostsTheQueryAndReadsTheAnswer) {
  PostSeen seen;
  seen.answer = json{{"results", {entry("alice")}}}.dump();
  const auto answer = rt::waitFor(contacts::searchPeople("@Alice  Smith", seen.post()));
  ASSERT_EQ(seen.posts.size(), 1u);
  EXPECT_EQ(seen.posts[0].first, engine::relayWebBase() + "/handle/search");
  EXPECT_EQ(json::parse(seen.posts[0].second), (json{{"q", "alice smith"}}));
  EXPECT_EQ(answer.error, PeopleError::none);
  ASSERT_EQ(answer.people.size(), 1u);
  EXPECT_EQ(answer.people[0].handle, "alice");
}

TEST(SearchPeople, NoQueryMakesNoRequest) {
  PostSeen seen;
  for (const std::string& text : std::vector<std::string>{"@ a-b", std::string(33, 'q'), "a!b"}) {
    const auto answer = rt::waitFor(contacts::searchPeople(text, seen.post()));
    EXPECT_EQ(answer.error, PeopleError::none);
    EXPECT_TRUE(answer.people.empty());
  }
  EXPECT_TRUE(seen.posts.empty());
}

TEST(SearchPeople, ErrorsReadAsBusyOfflineOrUnreachable) {
  struct Case {
    std::string answer;
    PeopleError error;
  };
  const std::vector<Case> cases = {
      {"error: status 429", PeopleError::busy},
      {"error: tor client, status 429", PeopleError::busy},  // busy wins over tor
      {"error: tor client", PeopleError::offline},
      {"error: tor timeout", PeopleError::offline},
      {"error: status 500", PeopleError::unreachable},
      {"error:", PeopleError::unreachable},
      {"{\"results\": 3}", PeopleError::none},
  };
  for (const auto& c : cases) {
    PostSeen seen;
    seen.answer = c.answer;
    const auto answer = rt::waitFor(contacts::searchPeople("alice", seen.post()));
    EXPECT_EQ(answer.error, c.error) << c.answer;
    EXPECT_TRUE(answer.people.empty()) << c.answer;
  }
  auto throwing = [](std::string, std::string) -> rt::Task<std::string> { throw std::runtime_error("gone"); };
  EXPECT_EQ(rt::waitFor(contacts::searchPeople("alice", throwing)).error, PeopleError::unreachable);
}

}  // namespace
}  // namespace velmo::handle_test

namespace velmo::handle_test {
namespace {

// What a whole-document decoder makes of an answer: the handles and verified
// flags of the first 20 valid entries of the root object's "results".
std::vector<std::pair<std::string, bool>> decodedPeople(const std::string& text) {
  const json doc = json::parse(text, nullptr, false);
  std::vector<std::pair<std::string, bool>> out;
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("results") || !doc["results"].is_array()) return out;
  for (const auto& e : doc["results"]) {
    if (out.size() == contacts::kPeopleShown) break;
    if (!e.is_object() || !e.contains("handle") || !e["handle"].is_string()) continue;
    const std::string h = e["handle"].get<std::string>();
    if (!contacts::isHandle(h)) continue;
    out.emplace_back(h, e.contains("verified") && e["verified"] == true);
  }
  return out;
}

std::vector<std::pair<std::string, bool>> readPeople(const std::string& text) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& p : parsePeople(text)) out.emplace_back(p.handle, p.verified);
  return out;
}

TEST(ParsePeople, ReadsLikeAWholeDocumentDecoderOnDamagedAnswers) {
  const std::vector<std::string> bases = {
      R"({"results": [{"handle": "alice", "verified": true, "name": "A\u00e9\ud83d\ude00"}, {"handle": "bob_2", "fp": "x", "n": [1, -2.5, 0.25, null]}], "more": {"results": []}})",
      R"({"a": [], "results": [{"handle": "carol", "x": {"y": [true, false, "z\"\\\/\b\f\n\r\t"]}, "verified": false}, {"handle": "dave"}]})",
      R"( { "results" : [ { "handle" : "erin" , "verified" : true } , [ ] , { } , "s" , 12 ] } )",
  };
  const std::string alphabet = "{}[]\",:\\ 0123456789.-tfnul\x80\xc3\xa9\xed\xa0\xf4\x90u/";
  std::mt19937 rng(20261216);
  int differences = 0;
  int stillRead = 0;  // damaged answers that still give people
  for (int round = 0; round < 4000; ++round) {
    std::string text = bases[rng() % bases.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits && !text.empty(); ++k) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: text[at] = alphabet[rng() % alphabet.size()]; break;
      }
    }
    const auto read = readPeople(text);
    if (!read.empty()) ++stillRead;
    if (read != decodedPeople(text)) {
      ++differences;
      ADD_FAILURE() << "reads differently: " << text;
      if (differences > 5) break;
    }
  }
  for (const auto& b : bases) EXPECT_FALSE(readPeople(b).empty()) << b;
  // The damage leaves a fair share readable, so both sides of the reading are compared.
  EXPECT_GT(stillRead, 400);
  EXPECT_LT(stillRead, 3600);
}

TEST(ParsePeople, RefusesWhatIsNotJson) {
  const std::vector<std::string> answers = {
      "{\"results\": [{\"handle\": \"alice\"},]}",     // a trailing comma
      "{\"results\": [{\"handle\": \"alice\"}]}}",
      "{\"results\": [{\"handle\": \"alice\" \"x\": 1}]}",
      "{\"results\": [{\"handle\": 'alice'}]}",
      "{\"results\": [{\"handle\": \"al\nice\"}]}",    // a raw control character
      "{\"results\": [{\"handle\": \"alice\", \"n\": 01}]}",
      "{\"results\": [{\"handle\": \"alice\", \"n\": 1.}]}",
      "{\"results\": [{\"handle\": \"alice\", \"n\": -}]}",
      "{\"results\": [{\"handle\": \"alice\", \"s\": \"\\ud800\"}]}",      // a lone high surrogate
      "{\"results\": [{\"handle\": \"alice\", \"s\": \"\\udc00\"}]}",      // a lone low surrogate
      "{\"results\": [{\"handle\": \"alice\", \"s\": \"\\x41\"}]}",
      "{\"results\": [{\"handle\": \"alice\", \"s\": \"\xed\xa0\x80\"}]}",  // an encoded surrogate
      "{\"results\": [{\"handle\": \"alice\", \"s\": \"\xc0\xaf\"}]}",      // an overlong form
      "{\"results\": [{\"handle\": \"alice\"}]} // note",
      "{\"results\": [{\"handle\": \"alice\", \"t\": tru}]}",
  };
  for (const auto& a : answers) EXPECT_TRUE(parsePeople(a).empty()) << a;
  const auto escaped = parsePeople("{\"results\": [{\"handle\": \"\\u0061lice\", \"name\": \"\\ud83d\\ude00 x\"}]}");
  ASSERT_EQ(escaped.size(), 1u);
  EXPECT_EQ(escaped[0].handle, "alice");
  EXPECT_EQ(escaped[0].name, "\U0001F600 x");
}

}  // namespace
}  // namespace velmo::handle_test
