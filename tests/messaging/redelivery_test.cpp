// Redelivery: envelopes rebuilt from stored rows, whether a resend needs a
// fresh proof of work, the openers sent again on their schedule, and the one
// answer to a peer whose session turned out new.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "messaging/outbox/outbox.h"
#include "messaging/wire/pow.h"

using namespace velmo;
using namespace velmo::messaging;

namespace redelivery_test {

// The sticker and poll readers of their own layers, answering fixed wire forms.
struct WireReaders final : GroupLanes, MediaSender {
  std::vector<std::string> stickersAsked, pollsAsked;
  Task<bool> rosterPairWaits(std::string, DbPtr) override { co_return false; }
  Task<void> drainGroupCtl() override { co_return; }
  Task<void> drainGroupOwed() override { co_return; }
  Task<void> drainGroupMedia(Row, std::string, std::string, std::string, bool, DbPtr) override { co_return; }
  std::optional<nlohmann::json> pollWire(const std::string& stored) override {
    pollsAsked.push_back(stored);
    if (stored != "poll-row") return std::nullopt;
    return nlohmann::json{{"q", "Lunch?"}, {"o", nlohmann::json::array({"soup", "rice"})}};
  }
  Task<std::string> sendChunked(MediaSend) override { co_return std::string("error: not here"); }
  bool inFlight(const std::string&) override { return false; }
  Task<void> fetchDrops() override { co_return; }
  void refreshTransferNote() override {}
  bool isVoiceName(const std::string&) override { return false; }
  void incomingDone(const std::string&) override {}
  std::optional<std::string> stickerWire(const std::string& stored) override {
    stickersAsked.push_back(stored);
    if (stored != "sticker-row") return std::nullopt;
    return std::string("cats:7:2");
  }
};

db::Row rowOf(std::initializer_list<std::pair<const char*, db::Value>> cols) {
  db::Row r;
  for (const auto& [c, v] : cols) r.set(c, v);
  return r;
}

SenderInfo me() {
  SenderInfo s;
  s.wremId = "me";
  s.onion = "me.onion";
  s.xPub = "aa";
  return s;
}

std::string wrapped(const db::Row& row, std::optional<std::string> badge, WireReaders& readers) {
  auto t = wrapRedelivery(row, std::move(badge), me(), readers, readers);
  EXPECT_TRUE(t.done());
  return t.get();
}

}  // namespace redelivery_test

using namespace redelivery_test;

TEST(WrapRedelivery, GoldenEnvelopeFromAFullRow) {
  WireReaders readers;
  const db::Row row = rowOf({{"plaintext", "hi \"you\""},
                             {"msg_uid", "abcdefghij0123"},
                             {"reply_to", "q0"},
                             {"preview", R"({"url":"https://x.example","n":3,"ok":true,"z":null,"m":{"a":[1]}})"},
                             {"group_id", db::Value()},
                             {"burn_secs", 30},
                             {"pow_nonce", 42},
                             {"sticker", "sticker-row"},
                             {"poll", "poll-row"},
                             {"sent_at", std::int64_t{1700000000123}},
                             {"secure", 1}});
  EXPECT_EQ(wrapped(row, "gold", readers),
            R"(wrem/1:{"m":"hi \"you\"","w":1700000000123,"op":1,"st":"cats:7:2","pl":{"o":["soup","rice"],"q":"Lunch?"},)"
            R"("u":"abcdefghij0123","q":"q0","pv":{"m":"{\"a\":[1]}","n":"3","ok":"true","url":"https://x.example","z":"null"},)"
            R"("pw":42,"pb":20,"bg":"gold","sc":1,"h":"me","e":null,"o":"me.onion","x":"aa","b":30})");
  EXPECT_EQ(readers.stickersAsked, std::vector<std::string>{"sticker-row"});
  EXPECT_EQ(readers.pollsAsked, std::vector<std::string>{"poll-row"});
}

TEST(WrapRedelivery, AbsentAndUnreadableColumnsAreLeftOut) {
  WireReaders readers;
  struct Case {
    const char* what;
    db::Row row;
    std::string envelope;
  };
  const std::vector<Case> cases = {
      {"bare row",
       rowOf({{"plaintext", "x"}, {"sent_at", 5}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"preview not JSON, not an object, empty text; sticker and poll that do not parse; secure 0",
       rowOf({{"plaintext", "x"},
              {"sent_at", 5},
              {"preview", "{not json"},
              {"sticker", "junk"},
              {"poll", "junk"},
              {"secure", 0}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"preview an array", rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"preview", "[1,2]"}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"empty preview and empty group", rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"preview", ""}, {"group_id", ""}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"nonce 0 still carries its bits", rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"pow_nonce", 0}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"pw":0,"pb":20,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapped(c.row, std::nullopt, readers), c.envelope) << c.what;
  // A group row names its group, with the group capabilities right after it.
  const std::string g = wrapped(rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"group_id", "g1"}}), std::nullopt, readers);
  EXPECT_NE(g.find(R"("g":"g1","cp":[)"), std::string::npos) << g;
}

TEST(RedeliveryNeedsPow, OnlyStrangersWithoutAProofThatHolds) {
  const std::string text = "hello there";
  const std::int64_t good = grindPow(text);
  std::int64_t bad = 0;
  while (verifyPow(text, bad)) ++bad;
  std::int64_t emptyGood = grindPow("");
  struct Case {
    const char* what;
    db::Row row;
    bool backPaired;
    bool needs;
  };
  const std::vector<Case> cases = {
      {"back-paired", rowOf({{"plaintext", text}}), true, false},
      {"group row", rowOf({{"plaintext", text}, {"group_id", "g1"}}), false, false},
      {"no nonce", rowOf({{"plaintext", text}}), false, true},
      {"nonce holds", rowOf({{"plaintext", text}, {"pow_nonce", good}}), false, false},
      {"nonce does not hold (text edited)", rowOf({{"plaintext", text + "!"}, {"pow_nonce", good}}), false, true},
      {"nonce wrong", rowOf({{"plaintext", text}, {"pow_nonce", bad}}), false, true},
      {"null text is the empty text", rowOf({{"plaintext", db::Value()}, {"pow_nonce", emptyGood}}), false, false},
      {"empty group is one-to-one", rowOf({{"plaintext", text}, {"group_id", ""}}), false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(redeliveryNeedsPow(c.row, c.backPaired), c.needs) << c.what;
}
