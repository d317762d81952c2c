// The pair codes and the file service on their own: the exchange's keys, two
// runs that meet on an in-memory relay with a clock of the test's, and the
// file host served by a real onion listener on loopback, fetched directly.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "native/wrem/identity_keys.h"
#include "native/wrem/net/drops.h"
#include "native/wrem/net/onion.h"
#include "native/wrem/net/pair.h"
#include "native/wrem/wrem_identity.h"

namespace {
using namespace velmo::wrem::net;
namespace fs = std::filesystem;

std::string b64(const std::string& s) {
  std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

TEST(PairKeys, BothSidesAgreeOnlyWithTheSameCode) {
  std::array<unsigned char, 32> xs{}, X{}, ys{}, Y{}, zs{}, Z{};
  pairMessage(true, "12345678", xs, X);
  pairMessage(false, "12345678", ys, Y);
  pairMessage(false, "12345679", zs, Z);
  auto a = pairKeysOf(true, "12345678", xs, X, Y);
  auto b = pairKeysOf(false, "12345678", ys, X, Y);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->confirmJoin, b->confirmJoin);
  EXPECT_EQ(a->sealShare, b->sealShare);
  EXPECT_NE(a->sealShare, a->sealJoin);
  auto wrongJoiner = pairKeysOf(false, "12345679", zs, X, Z);
  auto sharerSeesWrong = pairKeysOf(true, "12345678", xs, X, Z);
  ASSERT_TRUE(wrongJoiner && sharerSeesWrong);
  EXPECT_NE(wrongJoiner->confirmJoin, sharerSeesWrong->confirmJoin);
  std::array<unsigned char, 32> notAPoint{};
  notAPoint.fill(0xff);
  EXPECT_FALSE(pairKeysOf(true, "12345678", xs, X, notAPoint));
  EXPECT_NE(pairMeetTag("12"), pairMeetTag("13"));
}

// An in-memory relay: frames are kept per tag and handed to listeners at once.
struct FakeRelay {
  std::mutex mu;
  std::int64_t now = 1'700'000'000'000;
  bool up = true;
  std::function<bool(const std::string& content)> drop = [](const std::string&) { return false; };
  std::map<std::string, std::vector<NostrEvent>> frames;
  std::map<std::string, std::pair<std::string, std::function<void(const NostrEvent&)>>> subs;
  int counter = 0;

  PairEnv env() {
    return PairEnv{
        [this](const std::string& tag, const SchnorrKey& author, const std::string& content) -> std::string {
          if (!up) return "error: no relays";
          if (drop(content)) return "ok";
          inject(tag, hex(author.xonly), content);
          return "ok";
        },
        [this](const std::string& sub, const std::string& tag, std::int64_t since,
               std::function<void(const NostrEvent&)> fn) {
          std::vector<NostrEvent> old;
          {
            std::lock_guard<std::mutex> l(mu);
            subs[sub] = {tag, fn};
            for (auto& e : frames[tag])
              if (e.createdAt >= since) old.push_back(e);
          }
          for (auto& e : old) fn(e);
        },
        [this](const std::string& sub) {
          std::lock_guard<std::mutex> l(mu);
          subs.erase(sub);
        },
        [this] { return up ? 1 : 0; },
        [this] { return now; },
        [](int) {},
    };
  }
  void inject(const std::string& tag, const std::string& author, const std::string& content) {
    NostrEvent e;
    e.pubkey = author;
    e.content = content;
    e.createdAt = now / 1000;
    e.tags = {{"p", tag}};
    std::vector<std::function<void(const NostrEvent&)>> to;
    {
      std::lock_guard<std::mutex> l(mu);
      e.id = std::to_string(++counter);
      frames[tag].push_back(e);
      for (auto& [id, s] : subs)
        if (s.first == tag) to.push_back(s.second);
    }
    for (auto& f : to) f(e);
  }
};

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

class Pairing : public ::testing::Test {
 protected:
  FakeRelay relay;
  PairService sharer{relay.env()}, joiner{relay.env()};
  std::int64_t hs = 0, hj = 0;
  std::string code;
  void share() {
    auto w = words(sharer.share(b64("invite A")));
    ASSERT_EQ(w.size(), 5u);
    hs = std::stoll(w[1]);
    code = w[2] + w[3] + w[4];
  }
  void join(const std::string& c) {
    auto w = words(joiner.join(c, b64("invite B")));
    ASSERT_EQ(w.size(), 2u);
    hj = std::stoll(w[1]);
  }
};

TEST_F(Pairing, TheRightCodeExchangesBothInvites) {
  share();
  EXPECT_EQ(sharer.step(hs), "wait 0");
  join(code.substr(0, 2) + " " + code.substr(2, 3) + " " + code.substr(5));
  EXPECT_EQ(sharer.step(hs), "finishing");
  EXPECT_EQ(joiner.step(hj), "done " + b64("invite A"));
  EXPECT_EQ(sharer.step(hs), "done " + b64("invite B"));
  EXPECT_EQ(sharer.cancel(hs), "ok");
  EXPECT_EQ(sharer.step(hs), "error: expired") << "a closed run is gone";
}

TEST_F(Pairing, WrongCodesAreCountedOnBothSidesUntilTheRunEnds) {
  share();
  std::string wrong = code;
  wrong[7] = wrong[7] == '0' ? '1' : '0';
  join(wrong);
  std::vector<std::string> s, j;
  for (int i = 0; i < 12; ++i) {
    s.push_back(sharer.step(hs));
    j.push_back(joiner.step(hj));
    relay.now += 4000;  // past the joiner's pause before it tries again
  }
  EXPECT_EQ(s.back(), "error: tries");
  EXPECT_EQ(j.back(), "error: tries");
  EXPECT_NE(std::find(s.begin(), s.end(), "wait 1"), s.end());
  EXPECT_NE(std::find(j.begin(), j.end(), "wait 2"), j.end());
  // A later joiner with the right code finds only an ended offer.
  PairService late{relay.env()};
  EXPECT_EQ(late.join(code, b64("invite C")), "error: tries");
}

TEST_F(Pairing, OnlyTheSharerSpeaksForItsOffer) {
  share();
  join(code);
  // Someone else answers "no" for the joiner's attempt on the run lane first.
  EXPECT_EQ(joiner.step(hj), "wait 0");
  auto frames = relay.frames;
  std::string jid;
  for (auto& [tag, evs] : frames)
    for (auto& e : evs)
      if (e.content.find("\"k\":\"join\"") != std::string::npos)
        jid = nlohmann::json::parse(e.content)["j"], relay.inject(tag, std::string(64, 'e'),
                                                                  nlohmann::json{{"k", "no"}, {"j", jid}, {"n", 3}}.dump());
  ASSERT_FALSE(jid.empty());
  EXPECT_EQ(joiner.step(hj), "wait 0");
  EXPECT_EQ(sharer.step(hs), "finishing");
  EXPECT_EQ(joiner.step(hj), "done " + b64("invite A"));
}

TEST_F(Pairing, CodesRunOutAndSilentPeersAreNotWaitedForForever) {
  share();
  relay.now += kPairLifeMs + 1000;
  EXPECT_EQ(sharer.step(hs), "error: expired");

  // The joiner's acknowledgement never arrives: the sharer gives up after a minute.
  FakeRelay r2;
  PairService s2{r2.env()}, j2{r2.env()};
  auto w = words(s2.share(b64("A")));
  ASSERT_EQ(w.size(), 5u);
  r2.drop = [](const std::string& c) { return c.find("\"k\":\"ack\"") != std::string::npos; };
  auto jw = words(j2.join(w[2] + w[3] + w[4], b64("B")));
  ASSERT_EQ(jw.size(), 2u);
  EXPECT_EQ(s2.step(std::stoll(w[1])), "finishing");
  EXPECT_EQ(j2.step(std::stoll(jw[1])), "done " + b64("A"));
  r2.now += kPairAnswerMs + 1000;
  EXPECT_EQ(s2.step(std::stoll(w[1])), "error: unanswered");

  // Without relays nothing starts, and a running look says so.
  FakeRelay r3;
  PairService p3{r3.env()};
  auto lw = words(p3.join("55 555 555", b64("B")));
  ASSERT_EQ(lw.size(), 2u);
  EXPECT_EQ(p3.step(std::stoll(lw[1])), "look");
  r3.up = false;
  EXPECT_EQ(p3.step(std::stoll(lw[1])), "unreached");
  EXPECT_EQ(p3.share(b64("A")), "error: unreached");
  EXPECT_EQ(p3.join("55555555", b64("B")), "error: unreached");
  EXPECT_EQ(p3.decoyLook("55"), "unreached");
  EXPECT_EQ(p3.join("5555 5555 1", b64("B")), "error: code");
  EXPECT_EQ(p3.join("555 555", b64("B")), "error: old");
  EXPECT_EQ(p3.join("55555555", "not base64!"), "error: bad invite");
}

// An offer whose end lies beyond any clock is no offer: a joiner skips it
// (its end in milliseconds would overflow) and still takes an honest one.
TEST(PairOffers, AnEndBeyondAnyClockIsRefused) {
  FakeRelay relay;
  PairService joiner{relay.env()};
  auto w = words(joiner.join("55 555 555", b64("invite B")));
  ASSERT_EQ(w.size(), 2u);
  const std::int64_t h = std::stoll(w[1]);
  std::array<unsigned char, 32> secret{}, X{};
  pairMessage(true, "55555555", secret, X);
  const std::string author(64, 'a');
  int n = 0;
  auto offer = [&](std::int64_t ends) {
    std::string sid = std::string(30, '0') + std::to_string(10 + n++);
    relay.inject(pairMeetTag("55"), author,
                 nlohmann::json{{"v", 1}, {"s", sid}, {"X", hex(X)}, {"n", 0}, {"e", ends}, {"q", 1}}.dump());
  };
  for (std::int64_t ends : {std::numeric_limits<std::int64_t>::max(), std::int64_t{9'223'372'036'854'776},
                            std::int64_t{253'402'300'800}}) {
    offer(ends);
    EXPECT_EQ(joiner.step(h), "look") << ends;
  }
  offer(relay.now / 1000 + 600);
  EXPECT_EQ(joiner.step(h), "wait 0") << "the honest offer is answered";
}

// ---- the file service ----

class Drops : public ::testing::Test {
 protected:
  void SetUp() override {
    velmo::wrem::sodiumReady();
    char* made = WremGenerateIdentity();
    ASSERT_NE(made, nullptr);
    std::free(made);
    dir = fs::temp_directory_path() / ("velmo-drops-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "host");
    fs::create_directories(dir / "fetch");
    std::string err;
    ASSERT_TRUE(listener.start(&err)) << err;
    std::array<char, 4> m{};
    std::copy(std::begin(kDropMagic), std::end(kDropMagic), m.begin());
    listener.serveMagic(m, [this](int fd) { host->serve(fd); });
    host = std::make_unique<DropService>(envFor((dir / "host").string(), "host"));
    fetcher = std::make_unique<DropService>(envFor((dir / "fetch").string(), "fetch"));
  }
  void TearDown() override {
    for (auto& t : pumps) t.join();
    listener.stop();
    fs::remove_all(dir);
  }
  // A slow line between fetcher and host: a chunk every few milliseconds.
  Fd slowLine(Fd up) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return Fd();
    pumps.emplace_back([u = up.release(), d = sv[1]] {
      std::vector<char> buf(kDropSealed);
      for (;;) {
        pollfd p[2] = {{u, POLLIN, 0}, {d, POLLIN, 0}};
        if (::poll(p, 2, 5000) <= 0) break;
        if (p[1].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::read(d, buf.data(), buf.size());
          if (n <= 0 || ::write(u, buf.data(), static_cast<std::size_t>(n)) != n) break;
        }
        if (p[0].revents & (POLLIN | POLLHUP)) {
          ssize_t n = ::read(u, buf.data(), buf.size());
          if (n <= 0 || ::send(d, buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
      }
      ::close(u);
      ::close(d);
    });
    return Fd(sv[0]);
  }
  DropEnv envFor(std::string folder, std::string who) {
    return DropEnv{
        [folder] { return folder; },
        [who](std::array<unsigned char, 32>& out) {
          velmo::wrem::Key32 s;
          if (!velmo::wrem::dropSecret(s)) return false;
          std::copy(s.b.begin(), s.b.end(), out.begin());
          out[0] ^= who == "host" ? 0 : 1;  // two cores, two secrets
          return true;
        },
        [this] { return onion; },
        [this](const std::string& tag, const std::string& content) {
          std::lock_guard<std::mutex> l(mu);
          published[tag].push_back(content);
          return std::string("ok");
        },
        [this](const std::string& tag, int) {
          std::lock_guard<std::mutex> l(mu);
          ++lookups;
          auto v = published[tag];
          std::reverse(v.begin(), v.end());
          return v;
        },
        [this](const std::string& where, Deadline until, std::string* why) -> Fd {
          if (where != onion) {
            if (why) *why = "wrong host";
            return Fd();
          }
          ++connects;
          if (gate) gate();
          Fd fd = connectLoopback(listener.port(), until, why);
          return slow ? slowLine(std::move(fd)) : std::move(fd);
        },
    };
  }
  std::string makeFile(const std::string& name, std::size_t n) {
    std::string path = (dir / name).string();
    std::string data(n, '\0');
    randombytes_buf(data.data(), data.size());
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  static std::string sendJob(const std::string& path, const std::string& uid, nlohmann::json members) {
    return nlohmann::json{{"path", path}, {"uid", uid}, {"members", members}, {"host", "f1"}}.dump();
  }
  std::string fetchJob(const nlohmann::json& offer, const std::string& token, const std::string& to, bool blind = false) {
    nlohmann::json j = {{"host", "f1"}, {"id", offer["id"]}, {"size", offer["size"]}, {"chunks", offer["chunks"]},
                        {"path", (dir / to).string()}, {"token", token}, {"blind", blind}};
    if (!blind) j["key"] = offer["key"], j["sum"] = offer["sum"];
    return j.dump();
  }
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }

  fs::path dir;
  OnionListener listener;
  std::unique_ptr<DropService> host, fetcher;
  std::string onion = std::string(56, 'a') + ".onion";
  std::mutex mu;
  std::map<std::string, std::vector<std::string>> published;
  std::atomic<int> lookups{0}, connects{0};
  std::function<void()> gate;
  std::atomic<bool> slow{false};
  std::vector<std::thread> pumps;
};

TEST_F(Drops, AnOfferIsFetchedWholeAndOnlyWithAMembersToken) {
  std::string src = makeFile("a.bin", 200000);
  auto offer = nlohmann::json::parse(host->send(sendJob(src, "uid1", {"bob", "carol"})));
  ASSERT_TRUE(offer.is_object()) << offer;
  EXPECT_EQ(offer["size"], 200000);
  EXPECT_EQ(offer["chunks"], 4);
  EXPECT_EQ(offer["sent"], true);
  EXPECT_EQ(published.size(), 1u);
  EXPECT_EQ(DropService::openHost(offer["id"], published.begin()->second[0]), onion);
  EXPECT_EQ(published.begin()->second[0].find(onion), std::string::npos) << "the relay never sees the address";
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, std::string(64, '0'), "x")), "error: denied");
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "got.bin")), "ok");
  EXPECT_EQ(read(dir / "got.bin"), read(src));
  EXPECT_FALSE(fs::exists(dir / "got.bin.part"));
  EXPECT_EQ(fetcher->progress("f:" + offer["id"].get<std::string>()), "") << "no progress once done";

  // Blind: the sealed chunks as they are, padding and all.
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, offer["tokens"]["carol"], "sealed.bin", true)), "ok");
  EXPECT_EQ(fs::file_size(dir / "sealed.bin"), 4 * kDropSealed);

  // Both members have it: the offer goes.
  EXPECT_EQ(fetcher->got("f1", offer["id"], offer["tokens"]["bob"]), "ok");
  EXPECT_EQ(fetcher->got("f1", offer["id"], std::string(64, '1')), "error: denied");
  EXPECT_TRUE(fs::exists(dir / "host" / "drops" / offer["id"].get<std::string>()));
  EXPECT_EQ(fetcher->got("f1", offer["id"], offer["tokens"]["carol"]), "ok");
  EXPECT_FALSE(fs::exists(dir / "host" / "drops" / offer["id"].get<std::string>()));
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "again.bin")), "error: gone");
}

TEST_F(Drops, AWrongKeyOrSumIsFinalAndLeavesNoPartFile) {
  std::string src = makeFile("b.bin", 70000);
  auto offer = nlohmann::json::parse(host->send(sendJob(src, "uid2", {"bob"})));
  auto badKey = offer;
  badKey["key"] = std::string(64, '7');
  EXPECT_EQ(fetcher->fetch(fetchJob(badKey, offer["tokens"]["bob"], "k.bin")), "error: bad");
  EXPECT_FALSE(fs::exists(dir / "k.bin.part"));
  auto badSum = offer;
  badSum["sum"] = std::string(64, '7');
  EXPECT_EQ(fetcher->fetch(fetchJob(badSum, offer["tokens"]["bob"], "s.bin")), "error: bad");
  EXPECT_FALSE(fs::exists(dir / "s.bin") || fs::exists(dir / "s.bin.part"));
  auto badChunks = offer;
  badChunks["chunks"] = 3;
  EXPECT_EQ(fetcher->fetch(fetchJob(badChunks, offer["tokens"]["bob"], "c.bin")), "error: bad");
}

TEST_F(Drops, ACancelledFetchKeepsItsPartAndTheNextOneGoesOnFromThere) {
  std::string src = makeFile("c.bin", 40 * kDropChunk + 123);
  auto offer = nlohmann::json::parse(host->send(sendJob(src, "uid3", {"bob"})));
  const std::string key = "f:" + offer["id"].get<std::string>();
  // Over a slow line the progress shows; a cancel ends the fetch.
  slow = true;
  std::string first;
  std::thread t([&] { first = fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "c.got")); });
  std::string seen;
  for (int i = 0; i < 2000 && seen.empty(); ++i) {
    std::string p = fetcher->progress(key);
    if (!p.empty() && p.rfind("0 ", 0) != 0) seen = p;
    if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(fetcher->cancel(key), "ok");
  t.join();
  slow = false;
  EXPECT_EQ(first, "error: cancelled");
  ASSERT_FALSE(seen.empty());
  auto w = seen.substr(seen.find(' ') + 1);
  EXPECT_EQ(w, std::to_string(40 * kDropChunk + 123));
  auto part = fs::file_size(dir / "c.got.part");
  EXPECT_GT(part, 0u);
  EXPECT_EQ(part % kDropChunk, 0u) << "only whole chunks stay";
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "c.got")), "ok");
  EXPECT_EQ(read(dir / "c.got"), read(src));
}

TEST_F(Drops, TwoFetchesOfOneOfferNeverWriteAtOnce) {
  std::string src = makeFile("d.bin", 30 * kDropChunk);
  auto offer = nlohmann::json::parse(host->send(sendJob(src, "uid4", {"bob"})));
  std::atomic<int> inside{0}, most{0};
  gate = [&] {
    int n = ++inside;
    most = std::max(most.load(), n);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --inside;
  };
  std::string r1, r2;
  std::thread a([&] { r1 = fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "d.got")); });
  std::thread b([&] { r2 = fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "d.got")); });
  a.join();
  b.join();
  EXPECT_EQ(r1, "ok");
  EXPECT_EQ(r2, "ok");
  EXPECT_EQ(most.load(), 1);
  EXPECT_LE(connects.load(), 1) << "the second found the file complete";
  EXPECT_EQ(read(dir / "d.got"), read(src));
}

TEST_F(Drops, TheOwnerTakesAnOfferBackByItsUidAndProof) {
  std::string src = makeFile("e.bin", 20000);
  auto offer = nlohmann::json::parse(host->send(sendJob(src, "uid5", {"bob"})));
  auto values = nlohmann::json::parse(host->values(sendJob(src, "uid5", {"-"})));
  EXPECT_EQ(values["id"], offer["id"]);
  ASSERT_EQ(values["own"].get<std::string>().size(), 64u);
  EXPECT_EQ(nlohmann::json::parse(fetcher->values(sendJob(src, "uid5", {"-"})))["id"] == offer["id"], false)
      << "another core names another id";
  EXPECT_EQ(host->drop(nlohmann::json{{"host", "f1"}, {"id", offer["id"]}, {"own", std::string(64, 'a')}}.dump()),
            "error: denied");
  EXPECT_EQ(host->drop(nlohmann::json{{"host", "f1"}, {"id", values["id"]}, {"own", values["own"]}}.dump()), "ok");
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "e.got")), "error: gone");
  // The take-back of a cancelled send names the uid.
  auto again = nlohmann::json::parse(host->send(sendJob(src, "uid6", {"bob"})));
  EXPECT_EQ(host->drop(sendJob(src, "uid6", {"-"})), "ok");
  EXPECT_EQ(fetcher->fetch(fetchJob(again, again["tokens"]["bob"], "f.got")), "error: gone");
}

TEST_F(Drops, FilesOutsideTheLimitsAndOffersWithoutAnAddress) {
  std::string empty = makeFile("empty.bin", 0);
  EXPECT_EQ(host->send(sendJob(empty, "u7", {"bob"})), "error: read");
  std::string big = (dir / "big.bin").string();
  { std::ofstream(big, std::ios::binary); }
  fs::resize_file(big, kDropMaxSize + 1);
  EXPECT_EQ(host->send(sendJob(big, "u8", {"bob"})), "error: limit");
  EXPECT_EQ(host->send(sendJob((dir / "none").string(), "u9", {"bob"})), "error: read");
  EXPECT_EQ(host->send(R"({"path":"/x","uid":"u","members":["a"],"host":"f2"})"), "error: bad host");
  EXPECT_EQ(host->send(R"({"path":"/x","uid":"a\"b","members":["a"],"host":"f1"})"), "error: bad job");
  onion.clear();
  std::string src = makeFile("g.bin", 1000);
  auto offer = nlohmann::json::parse(host->send(sendJob(src, "u10", {"bob"})));
  EXPECT_EQ(offer["sent"], false) << "made, not findable yet";
  onion = std::string(56, 'b') + ".onion";
  host->publishPending();
  EXPECT_EQ(fetcher->fetch(fetchJob(offer, offer["tokens"]["bob"], "g.got")), "ok");
}

}  // namespace
