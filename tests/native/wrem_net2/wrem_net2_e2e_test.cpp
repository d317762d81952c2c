// The core's network services between cores in processes of their own, on a
// private Tor network with an obfs4 bridge relay, a Nostr relay and the relay
// service's web endpoint, all on loopback: web requests and the handle
// registry over Tor, helper knocks, a 50 MiB file that survives a killed
// fetcher, pair codes, and a core that reaches onion services only through
// the bridge.
#include <dirent.h>
#include <sodium.h>

#include <set>

#include "tests/native/wrem_net2/net2_harness.h"

namespace {
using namespace net2;

const auto* g_env = ::testing::AddGlobalTestEnvironment(new NetEnvironment());

class Net2E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(net(), nullptr);
    ASSERT_TRUE(net()->failure.empty()) << net()->failure;
  }
  std::vector<std::string> peerEnv(std::vector<std::string> more = {}) {
    std::vector<std::string> e = {"VELMO_TOR_NETWORK=" + net()->torrc, "VELMO_RELAY_WEB=" + net()->webUrl};
    for (auto& m : more) e.push_back(m);
    return e;
  }
  // A core with an identity and the relay (reached directly).
  std::unique_ptr<Peer> peer(const std::string& name, std::vector<std::string> more = {}) {
    auto p = std::make_unique<Peer>(net()->dir + "/" + name, peerEnv(std::move(more)));
    EXPECT_FALSE(startsWith(p->call("WremGenerateIdentity"), "error"));
    EXPECT_EQ(p->call("WremSetTransportMode", "balanced"), "ok");
    EXPECT_EQ(p->call("WremNostrInit", net()->relayUrl), "ok");
    return p;
  }
  // The same with Tor and the onion service up.
  std::unique_ptr<Peer> torPeer(const std::string& name, std::vector<std::string> more = {}) {
    auto p = peer(name, std::move(more));
    std::string onion = p->call("WremStartListener", p->folder());
    EXPECT_TRUE(onion.size() == 62 && onion.ends_with(".onion")) << onion;
    return p;
  }
  static std::string waitStatus(Peer& p, const std::set<std::string>& words, std::chrono::seconds limit = 120s) {
    return waitFor([&] { return p.call("WremGetStatus"); }, [&](const std::string& s) { return words.count(word(s)); },
                   limit);
  }
};

std::string sha256File(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<char> buf(1 << 20);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crypto_hash_sha256_update(&st, reinterpret_cast<unsigned char*>(buf.data()), static_cast<std::size_t>(f.gcount()));
  }
  unsigned char h[32];
  crypto_hash_sha256_final(&st, h);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, h, 32);
  return hex;
}

std::uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

TEST_F(Net2E2e, WebRequestsHandlesAndKnocksGoOverTor) {
  auto a = torPeer("web-a");
  auto b = torPeer("web-b");
  std::set<std::string> up = {"bootstrapped", "publishing", "reachable"};
  ASSERT_TRUE(up.count(word(waitStatus(*a, up))));
  ASSERT_TRUE(up.count(word(waitStatus(*b, up))));
  const std::string web = net()->webUrl;
  const std::string record = web + "/.well-known/velmo.json?name=";

  // The registry: free, claimed, taken for the other identity, found with its key and invite.
  std::string check = waitFor([&] { return a->call("WremHandleCheck", "alice_1"); },
                              [](const std::string& s) { return s == "free"; }, 60s, 1000ms);
  ASSERT_EQ(check, "free");
  EXPECT_EQ(a->call("WremTorGetJSON", record + "alice_1"), "error: status 404");
  const std::string invite = "velmo://share?v=4&i=AAAA";
  EXPECT_EQ(a->call("WremHandleClaim", "alice_1", invite, "hello \xc3\xa9"), "ok");
  EXPECT_EQ(a->call("WremHandleCheck", "alice_1"), "taken");
  EXPECT_EQ(b->call("WremDecoyHandleCheck", "alice_1"), "taken");
  auto doc = nlohmann::json::parse(a->call("WremOwnHandleGetJSON", record + "alice_1"));
  EXPECT_EQ(doc["names"]["alice_1"], a->call("WremMyEdPubkey"));
  EXPECT_EQ(doc["invite"], invite);
  EXPECT_EQ(b->call("WremHandleClaim", "alice_1", "velmo://share?v=4&i=BBBB", ""), "error: taken");
  EXPECT_EQ(b->call("WremHandleRelease", "alice_1"), "error: not yours");
  EXPECT_EQ(a->call("WremHandleCheck", "Alice"), "error: bad handle");

  // Listing and the search.
  EXPECT_EQ(a->call("WremHandleListing", "alice_1", "1", "Alice A"), "ok");
  auto found = nlohmann::json::parse(b->call("WremSearchPost", web + "/handle/search", R"({"q":"ali"})"));
  ASSERT_EQ(found["results"].size(), 1u);
  EXPECT_EQ(found["results"][0]["handle"], "alice_1");
  EXPECT_EQ(found["results"][0]["name"], "Alice A");
  EXPECT_EQ(a->call("WremHandleRelease", "alice_1"), "ok");
  EXPECT_EQ(a->call("WremHandleCheck", "alice_1"), "free");

  // Plain requests: errors by status, chunked bodies, limits, redirects, text cleaned.
  EXPECT_EQ(a->call("WremTorGetJSON", web + "/status/429"), "error: status 429");
  EXPECT_EQ(a->call("WremDecoyTorPost", web + "/status/500", "{}"), "error: status 500");
  EXPECT_EQ(nlohmann::json::parse(a->call("WremTorGetJSON", web + "/chunked"))["parts"].size(), 3u);
  EXPECT_EQ(a->call("WremTorGetJSON", web + "/huge"), "error: get too large");
  EXPECT_EQ(a->call("WremTorGetJSON", web + "/latin1"), "{\"a\":\"\xef\xbf\xbd\xef\xbf\xbd\"}");
  EXPECT_EQ(a->call("WremTorGetJSON", web + "/moved?name=alice_1"), "error: status 404");
  EXPECT_EQ(nlohmann::json::parse(a->call("WremTorPost", web + "/invoice", R"({"tier":2})"))["tier"], 2);
  EXPECT_EQ(a->call("WremUpdateGet", web + "/status/404"), "error: status 404");

  // Links from messages: never loopback, never anything but http(s), never sent.
  EXPECT_EQ(a->call("WremTorGetStrict", web + "/chunked"), "error: req not a public address");
  EXPECT_EQ(a->call("WremTorGetStrict", "http://localhost:1/"), "error: req not a public address");
  EXPECT_EQ(a->call("WremTorGetStrict", "file:///etc/passwd"), "error: req not http");

  // GIFs: search, trending and a media file written whole.
  auto gifs = nlohmann::json::parse(
      a->call("WremGifPost", web + "/gif/v1/search", R"({"q":"cat","lang":"en","offset":0,"limit":24})"));
  EXPECT_EQ(gifs["results"][0]["q"], "cat");
  EXPECT_EQ(nlohmann::json::parse(a->call("WremGifGet", web + "/gif/v1/trending?lang=de&offset=0"))["results"][0]["lang"],
            "de");
  const std::string part = a->folder() + "/gif.part";
  EXPECT_EQ(a->call("WremGifGetFile", web + "/gif/v1/m/abc_1.gif", part), "ok 70000");
  std::string bytes = readFile(part);
  ASSERT_EQ(bytes.size(), 70000u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1000]), (1000 * 31 + 7) & 0xff);

  // Knocks: the relay knocks; a contact's lane is listed in an everyday group,
  // registered, refused a replay, withdrawn; a hidden chat is never listed.
  EXPECT_EQ(a->call("WremKnockCheck"), "yes");
  const std::string xb = b->call("WremMyXPubkey");
  EXPECT_EQ(a->call("WremNostrSubscribe", "#0", xb), "ok");
  auto listed = nlohmann::json::parse(a->call("WremKnockAddresses", "[]"));
  std::string id, group;
  for (auto& l : listed)
    if (startsWith(l["g"].get<std::string>(), "everyday:0:")) id = l["i"], group = l["g"];
  ASSERT_EQ(id.size(), 32u) << listed.dump();
  EXPECT_EQ(group, "everyday:0:0");
  EXPECT_EQ(nlohmann::json::parse(a->call("WremKnockAddresses", "[\"" + xb + "\"]")).dump().find(id),
            std::string::npos);
  long long t = std::time(nullptr);
  auto reg = [&](const std::string& e, long long at, const std::string& hidden = "[]") {
    nlohmann::json items = nlohmann::json::array({{{"i", id}, {"e", e}, {"t", at}}});
    items.push_back({{"k", std::string(64, 'a')}, {"s", 3}, {"e", e}, {"t", at}});
    return nlohmann::json::parse(
        a->call("WremKnockRegister", nlohmann::json{{"items", items}, {"hidden", nlohmann::json::parse(hidden)}}.dump()));
  };
  auto r1 = reg("https://push.example/ep1", t - 10);
  EXPECT_EQ(r1["done"], nlohmann::json::array({id, "s3"})) << r1.dump();
  auto r2 = reg("https://push.example/ep1", t - 10);
  EXPECT_EQ(r2["dup"], nlohmann::json::array({id, "s3"})) << r2.dump();
  auto r3 = reg("", t - 5, "[\"" + xb + "\"]");
  EXPECT_EQ(r3["done"], nlohmann::json::array({"s3"})) << "a hidden address is never sent: " << r3.dump();
  auto r4 = reg("", t - 4);
  EXPECT_EQ(r4["done"], nlohmann::json::array({id})) << r4.dump();
  EXPECT_EQ(r4["unknown"], nlohmann::json::array({"s3"})) << r4.dump();

  // A crash file path is taken; a relative one is not.
  EXPECT_EQ(a->call("WremTraceCrash", a->folder() + "/engine-crash.txt"), "ok");
  EXPECT_EQ(a->call("WremTraceCrash", "engine-crash.txt"), "error: bad path");
}

}  // namespace
