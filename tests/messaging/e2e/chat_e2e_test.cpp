// The chat's own road between the two core peers: typing signals from A's
// composer to B's board over the onion services (shown within 2 s, gone 7 s
// after the last signal, nothing shown with the switch off on either side), a
// draft of A's composer that outlives a kill of A, and a disappearing text
// that, read on B, leaves both databases with the files kept beside it.
#include "two_peers.h"

namespace velmo::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kKeyEvery = 500ms;        // keystrokes while typing
constexpr auto kTypingFor = 6500ms;      // longer than the 5 s between signals: a second one goes
constexpr auto kBoardShows = 2000ms;     // a signal that went shows on the board within this
constexpr auto kBoardClears = 7000ms;    // and stays until this after the last one
constexpr auto kClearSlack = 2000ms;     // the onion drain's second and the test's own reading
constexpr auto kBurnSecs = 5;
constexpr auto kSweptWithin = 20s;       // past the burn time: the 5 s sweep, and its own time

double secondsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// What the test saw of typing on both sides, each stamped when it was read.
struct TypingSeen {
  std::optional<Clock::time_point> firstKey;  // A's first keystroke (told)
  std::vector<Clock::time_point> sentAt;  // A's keystrokes the pacer let through (answered when their send ended)
  std::vector<Clock::time_point> came;    // signals B's onion receive handed to typing
  std::vector<std::pair<Clock::time_point, bool>> board;  // B's mark of A turning on or off
  bool paused = false;                    // A's pacer held signals after a failed send
  std::string trace;

  bool boardOn() const { return !board.empty() && board.back().second; }
  std::size_t ons() const {
    std::size_t n = 0;
    for (const auto& b : board) n += b.second ? 1 : 0;
    return n;
  }
};

class TypingTest : public TwoCorePeers {
 protected:
  void setTypingOn(CorePeer& peer, bool on) {
    peer.tell({{"do", "typingOn"}, {"on", on}});
    ASSERT_EQ(peer.awaitKey("typingOn", kCallLimit).value("typingOn", !on), on) << peer.name();
  }

  // What A's typing gate reads of B's chat, for a failure's message.
  std::string factsAtA() {
    a().tell({{"do", "typingFacts"}, {"peer", idB()}});
    return "\nA's typing facts: " + a().awaitKey("typingFacts", kCallLimit).dump();
  }

  // Reads both peers for the span, taking what typing said.
  void pump(TypingSeen& seen, std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      a().readFor(50ms);
      for (const json& t : a().takeEvents("typed")) {
        if (t.value("taken", false)) seen.sentAt.push_back(Clock::now());
        seen.paused = seen.paused || t.value("paused", false);
      }
      b().readFor(50ms);
      const auto now = Clock::now();
      for (const json& c : b().takeEvents("typingCame")) {
        if (c.value("peer", "") == idA()) seen.came.push_back(now);
      }
      for (const json& m : b().takeEvents("typing")) {
        if (m.value("peer", "") == idA()) seen.board.emplace_back(now, m.value("on", false));
      }
    }
  }

  // A types for the span, a keystroke every half second; then both are read
  // for the quiet span after it.
  TypingSeen typeAtA(std::chrono::milliseconds quietAfter) {
    TypingSeen seen;
    const auto until = Clock::now() + kTypingFor;
    while (Clock::now() < until) {
      a().tell({{"do", "type"}, {"peer", idB()}});
      if (!seen.firstKey) seen.firstKey = Clock::now();
      pump(seen, kKeyEvery);
    }
    pump(seen, quietAfter);
    return seen;
  }

  // Reads on until B's mark of A goes off (or the limit).
  void awaitBoardOff(TypingSeen& seen, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (seen.boardOn() && Clock::now() < until) pump(seen, 100ms);
  }

  // B's words reach A with a text of B's, filed at A: A then knows that B
  // takes typing signals, and both sessions are settled (a signal is only
  // ever sealed over a settled one).
  void capsFromB() {
    const std::string uid = sendText(b(), idA(), "my words come with this");
    const json row = awaitRow(a(), idB(), uid, [](const json&) { return true; }, kFileLimit);
    ASSERT_TRUE(row.is_object()) << "A never filed B's text" << a().traceTail();
    a().readFor(kQuietSpan);  // A's notification of it is posted meanwhile
  }
};

TEST_F(TypingTest, WhileATypesBShowsItAndClearsItSevenSecondsAfterTheLastSignalAndNotWithEitherSwitchOff) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  ASSERT_NO_FATAL_FAILURE(setTypingOn(a(), true));
  ASSERT_NO_FATAL_FAILURE(setTypingOn(b(), true));
  ASSERT_NO_FATAL_FAILURE(capsFromB());
  a().tell({{"do", "openChat"}, {"peer", idB()}});
  ASSERT_EQ(a().awaitKey("openChat", kCallLimit).value("openChat", ""), idB());
  b().tell({{"do", "watchTyping"}, {"peer", idA()}});
  ASSERT_EQ(b().awaitKey("watchTyping", kCallLimit).value("watchTyping", ""), idA());

  // Both switches on: the first signal shows at once, the next one (5 s on)
  // keeps the mark up, and it goes 7 s after the last one came.
  {
    TypingSeen seen = typeAtA(0ms);
    awaitBoardOff(seen, kBoardClears + kClearSlack + 5s);
    EXPECT_FALSE(seen.paused) << "a signal's send failed" << a().traceTail();
    ASSERT_GE(seen.sentAt.size(), 2u) << "A's pacer let fewer than two signals go" << a().traceTail();
    ASSERT_GE(seen.came.size(), 2u) << "B heard fewer than two signals" << factsAtA() << a().traceTail()
                                    << b().traceTail();
    ASSERT_FALSE(seen.board.empty()) << "B's board never showed A typing" << b().traceTail();
    ASSERT_TRUE(seen.board.front().second);
    // Counted from the end of the first signal's send (the keystroke's own
    // time adds the onion circuit to B, which a restarted Tor builds afresh).
    // The same slack as the clearing's: B's onion drain runs once a second,
    // and a loaded machine reads the peers' lines late.
    EXPECT_LE(secondsSince(seen.sentAt.front(), seen.board.front().first),
              std::chrono::duration<double>(kBoardShows + kClearSlack).count())
        << "the mark showed " << secondsSince(seen.sentAt.front(), seen.board.front().first)
        << " s after the first signal's send ended (" << secondsSince(*seen.firstKey, seen.board.front().first)
        << " s after the keystroke)";
    // On once, off once: the second signal came while the mark was up.
    ASSERT_EQ(seen.board.size(), 2u) << "the mark went off between the signals";
    EXPECT_FALSE(seen.board.back().second);
    const double offAfter = secondsSince(seen.came.back(), seen.board.back().first);
    EXPECT_GE(offAfter, std::chrono::duration<double>(kBoardClears).count() - 0.5) << "off too soon";
    EXPECT_LE(offAfter, std::chrono::duration<double>(kBoardClears + kClearSlack).count()) << "off too late";
  }

  // A's switch off: nothing goes, nothing comes.
  {
    ASSERT_NO_FATAL_FAILURE(setTypingOn(a(), false));
    const TypingSeen seen = typeAtA(kQuietSpan);
    EXPECT_TRUE(seen.sentAt.empty());
    EXPECT_TRUE(seen.came.empty()) << "B heard A typing with A's switch off";
    EXPECT_EQ(seen.ons(), 0u);
    ASSERT_NO_FATAL_FAILURE(setTypingOn(a(), true));
  }

  // B's switch off: A's signals still go (its words still say it takes
  // them), and B shows none.
  {
    ASSERT_NO_FATAL_FAILURE(setTypingOn(b(), false));
    const TypingSeen seen = typeAtA(kQuietSpan);
    EXPECT_FALSE(seen.came.empty()) << "no signal reached B, so its switch was not what kept the mark off"
                                    << b().traceTail();
    EXPECT_EQ(seen.ons(), 0u) << "B showed A typing with its switch off";
    ASSERT_NO_FATAL_FAILURE(setTypingOn(b(), true));
  }

  a().tell({{"do", "closeChat"}, {"peer", idB()}});
  a().awaitKey("closeChat", kCallLimit);
  // The signals came as onion batches: their reports are no other test's.
  b().takeEvents("arrived");
}

class ChatRoadTest : public TwoCorePeers {
 protected:
  json readDraft(CorePeer& peer) {
    peer.tell({{"do", "readDraft"}, {"peer", idB()}});
    const json got = peer.awaitKey("kept", kCallLimit);
    return got.contains("kept") ? got["kept"] : json();
  }
  void typeDraft(const std::string& text) {
    a().tell({{"do", "draft"}, {"peer", idB()}, {"text", text}});
    ASSERT_EQ(a().awaitKey("draft", kCallLimit).value("draft", ""), "kept");
  }

  // A file of the chat's folder kept with the peer's row of the uid; its path.
  static std::string keepFile(CorePeer& peer, const std::string& uid, const std::string& name) {
    peer.tell({{"do", "chatFile"}, {"uid", uid}, {"name", name}});
    const std::string path = peer.awaitKey("chatFile", kCallLimit).value("chatFile", "");
    EXPECT_FALSE(path.empty()) << peer.name();
    EXPECT_TRUE(fileThere(peer, path)) << peer.name() << ": " << path;
    return path;
  }
  static bool fileThere(CorePeer& peer, const std::string& path) {
    peer.tell({{"do", "fileThere"}, {"path", path}});
    return peer.awaitKey("fileThere", kCallLimit).value("fileThere", true);
  }
  // Asks again, half a second apart, until the peer's chat holds no row of the uid.
  static bool awaitGone(CorePeer& peer, const std::string& chat, const std::string& uid,
                        std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (rowsOf(peer, chat, uid).empty()) return true;
      peer.readFor(500ms);
    }
    return false;
  }
  static bool awaitFileGone(CorePeer& peer, const std::string& path, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (!fileThere(peer, path)) return true;
      peer.readFor(250ms);
    }
    return false;
  }
};

TEST_F(ChatRoadTest, ADraftTypedOnASurvivesAKillAndARestart) {
  const std::string text = "half a thought, to be finished \xc3\xa9 \xf0\x9f\x92\xad";
  ASSERT_NO_FATAL_FAILURE(typeDraft(text));
  a().kill9();

  openPeer(g_pair->a, "a", kPassA);
  const json again = awaitReady(a());
  ASSERT_TRUE(again.is_object());
  ASSERT_EQ(idOf(again), idA());
  const json kept = readDraft(a());
  EXPECT_EQ(kept.value("read", false), true) << kept.dump();
  EXPECT_EQ(kept.value("text", json()), json(text)) << kept.dump();

  // A blank composer drops it.
  ASSERT_NO_FATAL_FAILURE(typeDraft("  "));
  EXPECT_TRUE(readDraft(a()).value("text", json("")).is_null());
}

TEST_F(ChatRoadTest, ATextBurningFiveSecondsAfterReadingOnBIsGoneFromBothDatabasesWithItsFiles) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  const std::string text = "this text disappears";
  std::string fileA;
  // A's copy burns from the moment it went; the file is kept with it before then.
  const std::string uid = sendText(a(), idB(), text, {{"burnSecs", kBurnSecs}},
                                   [&](const std::string& saved) { fileA = keepFile(a(), saved, "a-" + saved); });
  ASSERT_FALSE(fileA.empty());

  const json row = awaitRow(b(), idA(), uid, [](const json&) { return true; }, kFileLimit);
  ASSERT_TRUE(row.is_object()) << "B never filed " << uid << b().traceTail();
  const std::string fileB = keepFile(b(), uid, "b-" + uid);

  // B's copy waits for its reader: several sweeps pass and it stays.
  b().readFor(std::chrono::seconds(2 * kBurnSecs + 1));
  ASSERT_EQ(rowsOf(b(), idA(), uid).size(), 1u) << "B's copy burnt before it was read";

  // Read on B: its clock starts, the row stays until it runs out.
  const std::int64_t readAt = wallMs();
  b().tell({{"do", "readBurn"}, {"peer", idA()}, {"uid", uid}});
  const json lit = b().awaitKey("lit", kCallLimit);
  ASSERT_TRUE(lit.contains("lit") && lit["lit"].contains(uid)) << lit.dump();
  const std::int64_t burnAt = lit["lit"][uid].get<std::int64_t>();
  EXPECT_GE(burnAt, readAt + kBurnSecs * 1000 - 500) << lit.dump();
  EXPECT_LE(burnAt, wallMs() + kBurnSecs * 1000 + 500) << lit.dump();
  EXPECT_EQ(rowsOf(b(), idA(), uid).size(), 1u) << "B's copy went before its time";

  const auto limit = std::chrono::seconds(kBurnSecs) + kSweptWithin;
  EXPECT_TRUE(awaitGone(b(), idA(), uid, limit)) << "B's copy outlived its burn time" << b().traceTail();
  EXPECT_TRUE(awaitFileGone(b(), fileB, 10s)) << fileB;
  EXPECT_TRUE(awaitGone(a(), idB(), uid, limit)) << "A's copy outlived its burn time" << a().traceTail();
  EXPECT_TRUE(awaitFileGone(a(), fileA, 10s)) << fileA;
}

}  // namespace
}  // namespace velmo::e2e
