// The core's network pieces without Tor: signed events, lanes, relay lists,
// destinations, onion frames over loopback and the relay frames' poll.
#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>

#include "native/wrem/net/net_core.h"
#include "native/wrem/net/nostr_event.h"
#include "native/wrem/net/onion.h"
#include "native/wrem/net/relay_pool.h"
#include "native/wrem/net/sock.h"

namespace velmo::wrem::net {
namespace {

TEST(NostrEvent, SignedEventsVerifyAndAnyChangeBreaksThem) {
  Bytes32 seed{};
  seed[31] = 7;
  auto key = schnorrKeyFrom(seed);
  ASSERT_TRUE(key);
  NostrEvent e;
  e.kind = kFrameKind;
  e.createdAt = 1700000000;
  e.tags = {{"p", std::string(64, 'a')}};
  e.content = "line\nquote\" back\\ tab\t \xc3\xa9 \x01";
  signEvent(e, *key);
  EXPECT_TRUE(verifyEvent(e));
  // The serialisation escapes as JSON.stringify does.
  EXPECT_NE(eventSerialisation(e).find("\\n"), std::string::npos);
  EXPECT_NE(eventSerialisation(e).find("\\u0001"), std::string::npos);
  EXPECT_NE(eventSerialisation(e).find("\xc3\xa9"), std::string::npos);
  for (int i = 0; i < 4; ++i) {
    NostrEvent f = e;
    if (i == 0) f.content += "x";
    if (i == 1) f.createdAt++;
    if (i == 2) f.sig[5] = f.sig[5] == '0' ? '1' : '0';
    if (i == 3) f.pubkey = hex(schnorrKeyDerived("other", seed.data(), 32).xonly);
    EXPECT_FALSE(verifyEvent(f)) << i;
  }
  auto back = eventFromJson(e.toJson());
  ASSERT_TRUE(back);
  EXPECT_TRUE(verifyEvent(*back));
  EXPECT_FALSE(eventFromJson(nlohmann::json::parse(R"({"id":"x"})")));
}

TEST(NostrEvent, ZeroAndOverflowSecretsAreRefused) {
  Bytes32 zero{};
  EXPECT_FALSE(schnorrKeyFrom(zero));
  Bytes32 ff;
  ff.fill(0xff);
  EXPECT_FALSE(schnorrKeyFrom(ff));
}

TEST(Lanes, BothSidesDeriveTheSameAuthorAndOthersCannot) {
  Bytes32 a{}, b{}, c{}, pa{}, pb{}, pc{}, sab{}, sba{}, scb{};
  randombytes_buf(a.data(), 32);
  randombytes_buf(b.data(), 32);
  randombytes_buf(c.data(), 32);
  crypto_scalarmult_base(pa.data(), a.data());
  crypto_scalarmult_base(pb.data(), b.data());
  crypto_scalarmult_base(pc.data(), c.data());
  ASSERT_EQ(crypto_scalarmult(sab.data(), a.data(), pb.data()), 0);
  ASSERT_EQ(crypto_scalarmult(sba.data(), b.data(), pa.data()), 0);
  ASSERT_EQ(crypto_scalarmult(scb.data(), c.data(), pb.data()), 0);
  auto sent = pairLane(sab, pa, pb, "", "");
  auto heard = pairLane(sba, pa, pb, "", "");
  EXPECT_EQ(sent.author.xonly, heard.author.xonly);
  EXPECT_EQ(sent.tag, heard.tag);
  EXPECT_NE(pairLane(sab, pb, pa, "", "").author.xonly, sent.author.xonly);  // each direction its own
  EXPECT_NE(pairLane(scb, pa, pb, "", "").author.xonly, sent.author.xonly);  // a third key cannot forge it
  EXPECT_NE(pairLane(sab, pa, pb, "0a0b", "").author.xonly, sent.author.xonly);
  EXPECT_NE(pairLane(sab, pa, pb, "", "d1").author.xonly, sent.author.xonly);
}

// The key part of a first-contact frame is the author the relay event was
// signed by, written by the receiving core; nothing in the content can name it.
TEST(Lanes, FirstContactContentNamesTheAuthorOnly) {
  const std::string author(64, 'A'), lower(64, 'a'), claimed(64, 'b');
  const std::string hello = "VkhMMQEAAAA=.77.000";
  struct Case {
    const char* what;
    LaneForm form;
    std::string from, content;
    std::optional<std::string> poll;
  };
  const Case cases[] = {
      {"a peer lane passes its content", LaneForm::bare, author, "vhl:" + claimed + "|x", "vhl:" + claimed + "|x"},
      {"an invite lane prefixes the author", LaneForm::keyed, author, "AwAB", lower + "|AwAB"},
      {"an invite lane prefixes a content that claims a key", LaneForm::keyed, author, claimed + "|" + hello,
       lower + "|" + claimed + "|" + hello},
      {"a hello at the own address names its author", LaneForm::firstContact, author, hello,
       "vhl:" + lower + "|" + hello},
      {"a pre-key message at the own address is bare", LaneForm::firstContact, author, "AwAB", "AwAB"},
      {"a bundle card at the own address is bare", LaneForm::firstContact, author, "{\"k\":1}", "{\"k\":1}"},
      {"a content that writes the hello form itself is dropped", LaneForm::firstContact, author,
       "vhl:" + claimed + "|" + hello, std::nullopt},
      {"an author that is no key gives nothing", LaneForm::keyed, "zz", "AwAB", std::nullopt},
      {"nor at the own address", LaneForm::firstContact, author.substr(2), hello, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(laneContent(c.form, c.from, c.content), c.poll) << c.what;
}

TEST(Destinations, Forms) {
  std::string k(64, 'A');
  auto d = parseDestination(k);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text, std::string(64, 'a'));
  d = parseDestination(k + ".0F0f/Dev1");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->seedHex, "0f0f");
  EXPECT_EQ(d->device, "dev1");
  for (std::string bad : {std::string(""), std::string(63, 'a'), std::string(64, 'g'), k + ".", k + ".0g",
                          k + "/", k + "/a b", k + ".abc"})
    EXPECT_FALSE(parseDestination(bad)) << bad;
}

TEST(RelayLists, Groups) {
  auto l = parseRelayList("ws://a.onion,wss://b.example|wss://c.example:444/path");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 3u);
  EXPECT_EQ((*l)[0].port, 80);
  EXPECT_TRUE((*l)[1].tls);
  EXPECT_EQ((*l)[1].group, 0);
  EXPECT_EQ((*l)[2].group, 1);
  EXPECT_EQ((*l)[2].port, 444);
  EXPECT_EQ((*l)[2].path, "/path");
  for (const char* bad : {"http://a", "ws://", "ws://a|ws://b|ws://c", "ws://a:0", "ws://a:99999", "ws://a b"})
    EXPECT_FALSE(parseRelayList(bad)) << bad;
}

TEST(OnionFrames, ListenerTakesFramesAndRefusesBadOnes) {
  OnionListener l;
  std::string err;
  ASSERT_TRUE(l.start(&err)) << err;
  auto send = [&](const std::string& wire) {
    Fd fd = connectLoopback(l.port(), deadlineIn(2000));
    EXPECT_TRUE(fd.valid());
    EXPECT_TRUE(writeAll(fd.get(), wire, deadlineIn(2000)));
    unsigned char a = 0;
    EXPECT_TRUE(readExact(fd.get(), &a, 1, deadlineIn(2000)));
    return a;
  };
  EXPECT_EQ(send(encodeFrame('m', "frame one")), 0x06);
  EXPECT_EQ(send(encodeFrame('t', "typing")), 0x06);
  EXPECT_EQ(send(encodeFrame('m', "two\nlines")), 0x15);
  EXPECT_EQ(send(encodeFrame('m', "bad \xff utf8")), 0x15);
  EXPECT_EQ(send(encodeFrame('x', "kind")), 0x15);
  std::string huge = encodeFrame('m', "x");
  huge[5] = 0x7f;  // a length far past the limit
  EXPECT_EQ(send(huge), 0x15);
  EXPECT_EQ(l.drain(), "frame one\ntyping");
  EXPECT_EQ(l.drain(), "");
  l.stop();
  EXPECT_TRUE(onionAddressOk(std::string(56, 'a') + ".onion"));
  EXPECT_FALSE(onionAddressOk(std::string(56, '1')));
  EXPECT_FALSE(onionAddressOk("a.onion"));
}

TEST(RelayFrames, AckOfAnUnknownTokenIsRefused) {
  auto& core = NetCore::get();
  EXPECT_EQ(core.poll(), R"({"k":"","m":[]})");
  EXPECT_EQ(core.ack("nope", "[]"), "error: unknown token");
  EXPECT_EQ(core.ack("", "{bad"), "error: bad acknowledgement");
  EXPECT_EQ(core.setPeerList("pinned", R"([{"i":0,"x":"zz"}])"), "error: bad peer list");
  EXPECT_EQ(core.nostrFirst("short"), "error: bad key");
  EXPECT_EQ(core.setTransportMode("fast"), "ok");
  EXPECT_EQ(core.transportMode(), "balanced");
  EXPECT_EQ(core.setTransportMode("sideways"), "error: unknown mode");
  EXPECT_EQ(core.sendTo("bad", "x", 'm', 100), "error: bad onion address");
  EXPECT_EQ(core.startListener("/no/such/folder"), "error: no data dir");
}

}  // namespace
}  // namespace velmo::wrem::net
