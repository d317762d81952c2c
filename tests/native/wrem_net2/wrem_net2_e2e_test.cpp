// The core's network services between cores in processes of their own, on a
// private Tor network with an obfs4 bridge relay, a Nostr relay and the relay
// service's web endpoint, all on loopback: web requests and the handle
// registry over Tor, helper knocks, a 50 MiB file that survives a killed
// fetcher, pair codes, and a core that reaches onion services only through
// the bridge.
#include <dirent.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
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
    std::string made = p->call("WremGenerateIdentity");
    EXPECT_FALSE(startsWith(made, "error") || startsWith(made, "peer")) << made;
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

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Steps both runs until each has an end (a "done" or an error).
std::pair<std::string, std::string> stepBoth(Peer& a, const std::string& ha, Peer& b, const std::string& hb,
                                             std::vector<std::string>* seenA, std::vector<std::string>* seenB) {
  std::string ea, eb;
  auto ended = [](const std::string& s) { return startsWith(s, "done ") || startsWith(s, "error"); };
  for (int i = 0; i < 60 && (ea.empty() || eb.empty()); ++i) {
    if (ea.empty()) {
      std::string s = a.call("WremPairStep", "#" + ha);
      if (seenA && (seenA->empty() || seenA->back() != s)) seenA->push_back(s);
      if (ended(s)) ea = s;
    }
    if (eb.empty()) {
      std::string s = b.call("WremPairStep", "#" + hb);
      if (seenB && (seenB->empty() || seenB->back() != s)) seenB->push_back(s);
      if (ended(s)) eb = s;
    }
    std::this_thread::sleep_for(1s);
  }
  return {ea, eb};
}

TEST_F(Net2E2e, TwoCoresPairWithTheRightCodeAndAWrongCodeRunsOutOfTries) {
  auto a = peer("pair-a");
  auto b = peer("pair-b");
  const std::string inviteA = "invite of A \x01\x02\xff", inviteB = "invite of B \x03\x04\xfe";
  std::string shared = a->call("WremPairShare", b64(inviteA));
  auto w = words(shared);
  ASSERT_EQ(w.size(), 5u) << shared;
  ASSERT_EQ(w[0], "ok");
  EXPECT_EQ(w[2].size(), 2u);
  EXPECT_EQ(w[3].size(), 3u);
  EXPECT_EQ(w[4].size(), 3u);
  const std::string code = w[2] + " " + w[3] + " " + w[4];
  std::string joined = b->call("WremPairJoin", code, b64(inviteB));
  auto jw = words(joined);
  ASSERT_GE(jw.size(), 2u) << joined;
  ASSERT_EQ(jw[0], "ok");
  std::vector<std::string> seenA;
  auto [ea, eb] = stepBoth(*a, w[1], *b, jw[1], &seenA, nullptr);
  EXPECT_EQ(ea, "done " + b64(inviteB));
  EXPECT_EQ(eb, "done " + b64(inviteA));
  EXPECT_NE(std::find(seenA.begin(), seenA.end(), "finishing"), seenA.end());
  EXPECT_EQ(a->call("WremPairCancel", "#" + w[1]), "ok");

  // A code that differs in its last digit finds the offer but never the invite.
  std::string shared2 = a->call("WremPairShare", b64(inviteA));
  auto w2 = words(shared2);
  ASSERT_EQ(w2.size(), 5u) << shared2;
  std::string wrong = w2[2] + w2[3] + w2[4];
  wrong.back() = wrong.back() == '9' ? '0' : static_cast<char>(wrong.back() + 1);
  std::string joined2 = b->call("WremPairJoin", wrong, b64(inviteB));
  auto jw2 = words(joined2);
  ASSERT_EQ(jw2[0], "ok") << joined2;
  std::vector<std::string> sa, sb;
  auto [fa, fb] = stepBoth(*a, w2[1], *b, jw2[1], &sa, &sb);
  EXPECT_EQ(fa, "error: tries");
  EXPECT_EQ(fb, "error: tries");
  EXPECT_NE(std::find(sa.begin(), sa.end(), "wait 1"), sa.end());
  EXPECT_NE(std::find(sb.begin(), sb.end(), "wait 1"), sb.end());
  // Nothing the relay saw opens the invites: they never travel in the clear.
  EXPECT_EQ(b->call("WremPairJoin", "123 456", b64(inviteB)), "error: old");
  EXPECT_EQ(b->call("WremPairJoin", "1234567x", b64(inviteB)), "error: code");
}

TEST_F(Net2E2e, AFiftyMebibyteFileArrivesWholeAfterTheFetcherIsKilledHalfway) {
  auto a = torPeer("file-a");
  auto b = torPeer("file-b");
  ASSERT_EQ(word(waitStatus(*a, {"reachable"})), "reachable");
  ASSERT_EQ(word(waitStatus(*b, {"bootstrapped", "publishing", "reachable"})).empty(), false);

  const std::string src = a->folder() + "/big.bin";
  {
    std::ofstream f(src, std::ios::binary);
    std::vector<unsigned char> buf(1 << 20);
    for (int m = 0; m < 50; ++m) {
      randombytes_buf(buf.data(), buf.size());
      f.write(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    }
  }
  const std::string sum = sha256File(src);
  nlohmann::json job = {{"path", src}, {"uid", "m1abc"}, {"members", {"bob", "carol"}}, {"host", "f1"}};
  auto offer = nlohmann::json::parse(a->callWithin(300s, "WremFileSend", job.dump()));
  ASSERT_TRUE(offer.is_object()) << offer.dump();
  EXPECT_EQ(offer["size"], 52428800);
  EXPECT_EQ(offer["chunks"], 832);  // 800 chunks padded to a multiple of 64
  EXPECT_EQ(offer["sum"], sum);
  EXPECT_EQ(offer["sent"], true);
  ASSERT_EQ(offer["tokens"]["bob"].get<std::string>().size(), 64u);
  auto values = nlohmann::json::parse(a->call("WremFileValues",
                                              nlohmann::json{{"path", src}, {"uid", "m1abc"}, {"members", {"-"}},
                                                             {"host", "f1"}}.dump()));
  EXPECT_EQ(values["id"], offer["id"]);

  const std::string dst = b->folder() + "/got.bin";
  auto fetchJob = [&](const std::string& token, const std::string& path = "") {
    return nlohmann::json{{"host", "f1"},     {"id", offer["id"]}, {"key", offer["key"]}, {"size", offer["size"]},
                          {"chunks", offer["chunks"]}, {"path", path.empty() ? dst : path}, {"token", token},
                          {"sum", offer["sum"]}, {"blind", false}}
        .dump();
  };
  EXPECT_EQ(b->callWithin(240s, "WremFileFetch", fetchJob(std::string(64, 'f'))), "error: denied");
  EXPECT_FALSE(fs::exists(dst + ".part"));

  // The fetcher dies halfway; its part file stays.
  b->send("WremFileFetch", fetchJob(offer["tokens"]["bob"]));
  std::uint64_t before = 0;
  auto until = std::chrono::steady_clock::now() + 600s;
  while (std::chrono::steady_clock::now() < until && (before = sizeOf(dst + ".part")) < (20u << 20) &&
         !fs::exists(dst))
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(fs::exists(dst)) << "the fetch ended before it could be killed";
  ASSERT_GE(before, 20u << 20) << "the fetch did not get far enough";
  b->kill9();
  before = sizeOf(dst + ".part");
  ASSERT_LT(before, 52428800u);

  // A new process over the same folder goes on from the part file's last whole chunk.
  auto b2 = std::make_unique<Peer>(b->folder(), peerEnv());
  EXPECT_FALSE(startsWith(b2->call("WremGenerateIdentity"), "error"));
  EXPECT_EQ(b2->call("WremSetTransportMode", "balanced"), "ok");
  EXPECT_EQ(b2->call("WremNostrInit", net()->relayUrl), "ok");
  EXPECT_EQ(b2->call("WremStartListener", b2->folder()).size(), 62u);
  waitStatus(*b2, {"bootstrapped", "publishing", "reachable"});
  b2->send("WremFileFetch", fetchJob(offer["tokens"]["bob"]));
  std::uint64_t least = before;
  std::string got;
  until = std::chrono::steady_clock::now() + 600s;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(dst + ".part")) least = std::min(least, sizeOf(dst + ".part"));
    got = b2->answer(100ms);
    if (!startsWith(got, "peer: no answer")) break;
  }
  EXPECT_EQ(got, "ok");
  EXPECT_GE(least, before / 65536 * 65536) << "the fetch started over";
  EXPECT_EQ(sizeOf(dst), 52428800u);
  EXPECT_EQ(sha256File(dst), sum);
  EXPECT_FALSE(fs::exists(dst + ".part"));

  // The host hears of it; only the owner takes the offer back; then it is gone.
  EXPECT_EQ(b2->call("WremFileGot", "f1", offer["id"].get<std::string>(), offer["tokens"]["bob"].get<std::string>()),
            "ok");
  EXPECT_EQ(a->call("WremFileDrop", nlohmann::json{{"host", "f1"}, {"id", offer["id"]}, {"own", std::string(64, '0')}}.dump()),
            "error: denied");
  EXPECT_EQ(a->call("WremFileDrop", nlohmann::json{{"host", "f1"}, {"id", values["id"]}, {"own", values["own"]}}.dump()),
            "ok");
  // A path that already holds the whole file is done without asking the host,
  // even now that the offer is gone; a fresh path finds the offer gone.
  EXPECT_EQ(b2->callWithin(240s, "WremFileFetch", fetchJob(offer["tokens"]["bob"])), "ok");
  const std::string dst2 = b->folder() + "/carol.bin";
  EXPECT_EQ(b2->callWithin(240s, "WremFileFetch", fetchJob(offer["tokens"]["carol"], dst2)), "error: gone");
  EXPECT_FALSE(fs::exists(dst2));
  EXPECT_FALSE(fs::exists(dst2 + ".part"));
}

// Every built circuit of a core's Tor, by the fingerprint of its first hop.
std::vector<std::string> firstHops(const std::string& folder) {
  std::string portLine = readFile(folder + "/tor/control.port");
  std::string cookie = readFile(folder + "/tor/control_auth_cookie");
  int port = std::atoi(portLine.substr(portLine.rfind(':') + 1).c_str());
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<std::string> hops;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return hops;
  }
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, reinterpret_cast<const unsigned char*>(cookie.data()), cookie.size() < 32 ? cookie.size() : 32);
  std::string cmd = std::string("AUTHENTICATE ") + hex + "\r\nGETINFO circuit-status\r\nQUIT\r\n";
  (void)!write(fd, cmd.data(), cmd.size());
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  close(fd);
  std::istringstream in(all);
  std::string line;
  while (std::getline(in, line)) {
    auto w = words(line);
    if (!w.empty() && w[0].find("circuit-status=") != std::string::npos) w[0] = w[0].substr(w[0].find('=') + 1);
    if (w.size() >= 3 && w[1] == "BUILT" && w[2].size() > 41 && w[2][0] == '$') hops.push_back(w[2].substr(1, 40));
  }
  return hops;
}

TEST_F(Net2E2e, ACoreBehindTheObfs4BridgeReachesOnionServicesOnlyThroughIt) {
  const std::string builtin = net()->dir + "/builtin.txt";
  {
    std::ofstream f(builtin);
    f << "# built-in lines of this run\n" << net()->bridgeLine << "\n";
  }
  const std::string line = net()->bridgeLine;
  const std::string fpr = words(line)[2];
  auto other = torPeer("onion-other");
  auto c = peer("bridged", {"VELMO_BUILTIN_BRIDGES=" + builtin});
  EXPECT_EQ(nlohmann::json::parse(c->call("WremBuiltinBridges", "obfs4"))["lines"], nlohmann::json::array({line}));
  nlohmann::json own = {{"lines", {"bridge " + line, "obfs4 1.2.3.4:1 NOTAFINGERPRINT cert=x iat-mode=0", "x\"y"}}};
  EXPECT_EQ(c->call("WremRestoreBridgeMode", "own", own.dump()), "ok");
  auto checks = nlohmann::json::parse(c->call("WremBridgeLineChecks"));
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0]["state"], "ok");
  EXPECT_EQ(checks[1]["state"], "broken");
  EXPECT_EQ(checks[2]["why"], "bad characters");
  EXPECT_EQ(c->call("WremRestoreBridgeMode", "direct", "{}"), "error: restore used");
  std::string onion = c->call("WremStartListener", c->folder());
  ASSERT_EQ(onion.size(), 62u) << onion;
  auto torrc = readFile(c->folder() + "/tor/torrc");
  EXPECT_NE(torrc.find("UseBridges 1"), std::string::npos);
  EXPECT_NE(torrc.find("ClientTransportPlugin obfs4 exec"), std::string::npos);

  auto st = nlohmann::json::parse(waitFor([&] { return c->call("WremBridgeStatus"); },
                                          [](const std::string& s) { return s.find("\"phase\":\"connected\"") != std::string::npos; },
                                          120s, 500ms));
  EXPECT_EQ(st["phase"], "connected") << st.dump();
  EXPECT_EQ(st["method"], "obfs4");
  EXPECT_EQ(st["source"], "own");
  EXPECT_EQ(st["on_bridge"], true);
  EXPECT_EQ(st["can_send"], true);
  ASSERT_EQ(word(waitStatus(*other, {"reachable"})), "reachable");
  const std::string otherOnion = other->call("WremStartListener", other->folder());
  std::string sent = waitFor([&] { return c->call("WremSendTo", otherOnion, "through the bridge"); },
                             [](const std::string& s) { return s == "ok"; }, 120s, 1000ms);
  EXPECT_EQ(sent, "ok");
  EXPECT_EQ(waitFor([&] { return other->call("WremDrainInbox"); }, [](const std::string& s) { return !s.empty(); }, 10s),
            "through the bridge");
  auto hops = firstHops(c->folder());
  ASSERT_FALSE(hops.empty());
  for (auto& h : hops) EXPECT_EQ(h, fpr) << "a circuit that does not start at the bridge";

  // Automatic mode without the direct try takes the built-in line, and says so.
  auto d = peer("auto", {"VELMO_BUILTIN_BRIDGES=" + builtin});
  EXPECT_EQ(d->call("WremSetBridgeMode", "auto", R"({"consent":"no","skip_direct":true})"), "ok");
  EXPECT_EQ(d->call("WremRestoreBridgeMode", "direct", "{}"), "error: mode already set");
  ASSERT_EQ(d->call("WremStartListener", d->folder()).size(), 62u);
  auto ad = nlohmann::json::parse(waitFor([&] { return d->call("WremBridgeStatus"); },
                                          [](const std::string& s) { return s.find("\"phase\":\"connected\"") != std::string::npos; },
                                          120s, 500ms));
  EXPECT_EQ(ad["phase"], "connected") << ad.dump();
  EXPECT_EQ(ad["mode"], "auto");
  EXPECT_EQ(ad["source"], "builtin");
  EXPECT_EQ(ad["attempts"], 1);
  EXPECT_NE(d->call("WremBridgeCache").find(fpr), std::string::npos);
  EXPECT_NE(d->call("WremAutoMemory").find("bridges:builtin"), std::string::npos);
}

}  // namespace
