// Reading typed handles, and the registry documents the look-up trusts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "contacts/handle_lookup.h"
#include "engine/tor_web.h"
#include "handle_kit.h"
#include "runtime/loop.h"

namespace velmo::handle_test {
namespace {

using contacts::handleFromInput;

TEST(HandleFromInput, ReadsHandlesAndHandleLinks) {
  const std::string host = "registry.velmo.test";
  struct Case {
    std::string text;
    std::optional<std::string> handle;
  };
  const std::vector<Case> cases = {
      {"@alice", "alice"},
      {"  @Alice_01/ ", "alice_01"},
      {"@ALICE//", "alice"},
      {"https://registry.velmo.test/@alice//", "alice"},
      {"HTTP://Registry.Velmo.Test/@Bob_9", "bob_9"},
      {"registry.velmo.test/@carol", "carol"},
      {"\u00a0@dave\u3000", "dave"},
      {"alice", std::nullopt},                          // a bare word
      {"@al", std::nullopt},                            // two characters
      {"@abcdefghijklmnopqrstu", std::nullopt},         // 21 characters
      {"@abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},  // 20
      {"@al-ice", std::nullopt},
      {"@al ice", std::nullopt},
      {"@", std::nullopt},
      {"", std::nullopt},
      {"https://other.host/@alice", std::nullopt},
      {"https://registry.velmo.test/alice", std::nullopt},
      {"@\u212aate", std::nullopt},  // the Kelvin sign is no "k"
      {"@al\xffice", std::nullopt},
      {"@alice\xa0", std::nullopt},  // a stray byte is no white space
      {"https://@alice", "alice"},
  };
  for (const auto& c : cases) EXPECT_EQ(handleFromInput(c.text, host), c.handle) << c.text;
}

TEST(HandleFromInput, TakesTheRegistryHostFromTheRelayAddress) {
  engine::setServiceBasesForTesting(std::string("https://Relay.Example.Test:8443/base"), std::nullopt);
  EXPECT_EQ(contacts::registryHost(), "relay.example.test:8443");
  EXPECT_EQ(handleFromInput("https://relay.example.test:8443/@erin/"), "erin");
  engine::setServiceBasesForTesting(std::nullopt, std::nullopt);
}

std::string documentOf(const nlohmann::json& names, const nlohmann::json& invite) {
  return nlohmann::json{{"names", names}, {"invite", invite}}.dump();
}

class RegistryDocuments : public testing::Test {
 protected:
  void SetUp() override {
    links.known[kAliceLink] = handleInviteOf(kAliceKey);
    links.known["velmo://share?v=4&i=Tk9GQUNF"] = handleInviteOf(kAliceKey, false);
  }
  std::optional<std::string> read(const std::string& doc, const std::string& handle = "alice") {
    return contacts::inviteFromRegistryJson(doc, handle, links);
  }
  HandleTestLinks links;
};

TEST_F(RegistryDocuments, TakesOnlyAV4InviteWhoseFaceKeyTheRegistryNames) {
  EXPECT_EQ(read(documentOf({{"alice", kAliceKey}}, kAliceLink)), kAliceLink);
  // The names entry in another letter case still matches the face key.
  std::string upper = kAliceKey;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read(documentOf({{"alice", upper}}, kAliceLink)), kAliceLink);
}

TEST_F(RegistryDocuments, RefusesWhatARegistryCouldForge) {
  struct Case {
    const char* what;
    std::string doc;
  };
  // A v3 link whose id derives from the registry's key: its keys are bound to
  // nothing, so it is refused whatever id it names.
  const std::string v3 = "velmo://share?v=3&id=able-baker-charlie&onion=x.onion&b=AAAA&fc=BBBB";
  const std::vector<Case> cases = {
      {"another key's invite", documentOf({{"alice", kMalloryKey}}, kAliceLink)},
      {"a v3 link", documentOf({{"alice", kAliceKey}}, v3)},
      {"a v2 link", documentOf({{"alice", kAliceKey}}, "velmo://share?id=able-baker-charlie&onion=x.onion")},
      {"a v4 invite without the face bit", documentOf({{"alice", kAliceKey}}, "velmo://share?v=4&i=Tk9GQUNF")},
      {"a link the reader refuses", documentOf({{"alice", kAliceKey}}, "velmo://share?v=4&i=BROKEN")},
      {"no entry for the handle", documentOf({{"bob", kAliceKey}}, kAliceLink)},
      {"an entry that is no text", documentOf({{"alice", {{"k", kAliceKey}}}}, kAliceLink)},
      {"names that are no object", documentOf(nlohmann::json::array({"alice"}), kAliceLink)},
      {"an invite that is no text", documentOf({{"alice", kAliceKey}}, 4)},
      {"an invite of another scheme", documentOf({{"alice", kAliceKey}}, "https://velmo.test/share?v=4&i=QUxJQ0U")},
      {"no JSON", "{\"names\": "},
      {"an array", "[1, 2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.doc), std::nullopt) << c.what;
}

TEST_F(RegistryDocuments, AFaceKeyNeedsTheFaceBitAndThirtyTwoBytes) {
  EXPECT_EQ(contacts::v4FaceOfLink(links, kAliceLink), kAliceKey);
  EXPECT_EQ(contacts::v4FaceOfLink(links, "velmo://share?v=4&i=Tk9GQUNF"), std::nullopt);
  auto shortKey = handleInviteOf(kAliceKey);
  shortKey.edPublic->resize(31);
  links.known["velmo://share?v=4&i=U0hPUlQ"] = shortKey;
  EXPECT_EQ(contacts::v4FaceOfLink(links, "velmo://share?v=4&i=U0hPUlQ"), std::nullopt);
  contacts::NotYetHandleLinks notYet;
  EXPECT_EQ(contacts::v4FaceOfLink(notYet, kAliceLink), std::nullopt);
}

class ResolveHandle : public RegistryDocuments {
 protected:
  std::string resolve(const std::string& handle, std::function<std::string(const std::string&)> answer) {
    auto shared = std::make_shared<HandleTestLinks>(links);
    auto fetch = [this, answer](std::string url) -> rt::Task<std::string> {
      urls.push_back(url);
      return rt::ready(answer(url));
    };
    return rt::waitFor(contacts::resolveHandle(handle, fetch, shared));
  }
  std::vector<std::string> urls;
};

TEST_F(ResolveHandle, AnswersTheLinkOrOneOfThreeErrors) {
  const std::string good = documentOf({{"alice", kAliceKey}}, kAliceLink);
  EXPECT_EQ(resolve("Alice", [&](const std::string&) { return good; }), kAliceLink);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], engine::handleRecordUrl("alice"));

  struct Case {
    std::string handle, answer, expected;
  };
  const std::vector<Case> cases = {
      {"alice", "error: status 404", "error: nobody has claimed @alice"},
      {"alice", "error: status 500", "error: couldn't reach the registry"},
      {"alice", "error: tor timeout", "error: couldn't reach the registry"},
      {"alice", documentOf({{"alice", kMalloryKey}}, kAliceLink), "error: nobody has claimed @alice"},
      {"alice", documentOf({{"alice", kAliceKey}}, "velmo://share?v=3&id=a-b-c&onion=o.onion"),
       "error: nobody has claimed @alice"},
      {"alice", "not json", "error: nobody has claimed @alice"},
      {"al", good, "error: that is not a handle"},
      {"@alice", good, "error: that is not a handle"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.handle, [&](const std::string&) { return c.answer; }), c.expected) << c.answer;
}

TEST_F(ResolveHandle, AThrowingFetchIsAnUnreachedRegistry) {
  auto shared = std::make_shared<HandleTestLinks>(links);
  auto fetch = [](std::string) -> rt::Task<std::string> { throw std::runtime_error("worker gone"); };
  EXPECT_EQ(rt::waitFor(contacts::resolveHandle("alice", fetch, shared)), "error: couldn't reach the registry");
  auto failing = [](std::string) { return rt::failedWith<std::string>(std::runtime_error("worker gone")); };
  EXPECT_EQ(rt::waitFor(contacts::resolveHandle("alice", failing, shared)), "error: couldn't reach the registry");
}

}  // namespace
}  // namespace velmo::handle_test
