// Taken-back memory, the frame order test over a real database, and unsends
// from a blocked sender.
#include "messaging/filing/taken_back.h"

#include <gtest/gtest.h>

#include <string>

#include "app/db/wrem_db.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace taken_back_test {

constexpr std::int64_t kHour = 3'600'000;

class TakenBackTest : public OutboxTest {};

TEST_F(TakenBackTest, AnUnsendIsRememberedForLessThan48Hours) {
  struct Case {
    std::int64_t after;
    bool taken;
  };
  for (const Case c : {Case{0, true}, Case{47 * kHour, true}, Case{48 * kHour - 1, true}, Case{48 * kHour, false},
                       Case{49 * kHour, false}}) {
    TakenBack memory;
    memory.noteTakenBack("A", "u1");
    advance(c.after);
    EXPECT_EQ(memory.wasTakenBack("A", "u1"), c.taken) << c.after;
    // The key is the peer and the uid together.
    EXPECT_FALSE(memory.wasTakenBack("B", "u1"));
    EXPECT_FALSE(memory.wasTakenBack("A", "u2"));
  }
}

TEST_F(TakenBackTest, TheNextNoteDropsExpiredEntriesAndAFreshNoteRestartsTheClock) {
  TakenBack memory;
  memory.noteTakenBack("A", "old");
  memory.noteTakenBack("A", "again");
  advance(40 * kHour);
  memory.noteTakenBack("A", "again");  // set again with the current time
  advance(9 * kHour);
  memory.noteTakenBack("B", "new");
  EXPECT_EQ(memory.size(), 2u);
  EXPECT_FALSE(memory.wasTakenBack("A", "old"));
  EXPECT_TRUE(memory.wasTakenBack("A", "again"));
  EXPECT_TRUE(memory.wasTakenBack("B", "new"));
}

TEST_F(TakenBackTest, The1001stUnsendEvictsTheOldestAndARepeatCountsAsNewest) {
  TakenBack memory;
  for (int i = 0; i < 1000; ++i) memory.noteTakenBack("A", "u" + std::to_string(i));
  EXPECT_EQ(memory.size(), 1000u);
  memory.noteTakenBack("A", "u0");  // a repeat: moved to newest, nothing evicted
  EXPECT_EQ(memory.size(), 1000u);
  memory.noteTakenBack("A", "u1000");
  EXPECT_EQ(memory.size(), 1000u);
  EXPECT_TRUE(memory.wasTakenBack("A", "u0"));
  EXPECT_FALSE(memory.wasTakenBack("A", "u1"));  // the oldest now
  EXPECT_TRUE(memory.wasTakenBack("A", "u2"));
  EXPECT_TRUE(memory.wasTakenBack("A", "u1000"));
}

UnwrappedMessage writtenAt(std::optional<std::int64_t> w) {
  UnwrappedMessage m;
  m.writtenAt = w;
  return m;
}

TEST_F(TakenBackTest, FramesOfOneKindAreAppliedOnlyWhenNotOlderThanTheLastApplied) {
  struct Step {
    const char* peer;
    const char* kind;
    std::optional<std::int64_t> written;
    bool inOrder;
  };
  // One sequence over one database: each step sees the rows the steps before it wrote.
  const Step steps[] = {
      {"A", "reaction", 2000, true},     // the newer reaction arrives first
      {"A", "reaction", 1000, false},    // the older one is ignored
      {"A", "reaction", 2000, true},     // the same written time is in order
      {"A", "edit", 1000, true},         // an edit is ordered apart from reactions
      {"A", "edit", 1500, true},
      {"A", "edit", 1200, false},
      {"B", "reaction", 500, true},      // and each sender apart from the others
      {"A", "reaction", std::nullopt, true},  // without a written time always
      {"A", "reaction", 1999, false},    // the row without time did not lower the mark
      {"A", "reaction", 3000, true},
      {"A", "reaction", 2500, false},
  };
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(run(inOrder(everyday, "m1", s.peer, s.kind, writtenAt(s.written))), s.inOrder) << "step " << i;
    ++i;
  }
  // Another message has its own marks.
  EXPECT_TRUE(run(inOrder(everyday, "m2", "A", "reaction", writtenAt(1))));
}

TEST_F(TakenBackTest, AFailedOrderReadLetsTheFrameThrough) {
  EXPECT_TRUE(run(inOrder(everyday, "m1", "A", "reaction", writtenAt(2000))));
  db::Db conn = run(everyday->open());
  run(conn->execute("DROP TABLE frame_order", db::Args{}));
  EXPECT_TRUE(run(inOrder(everyday, "m1", "A", "reaction", writtenAt(1000))));
}

TEST_F(TakenBackTest, AnUnsendWhileBlockedDeletesOnlyTheSendersIncomingRow) {
  db::SaveMessage plain;
  run(everyday->saveMessage("A", "in", "from A", std::string_view("u-in"), 1000, plain));
  run(everyday->saveMessage("A", "out", "to A", std::string_view("u-out"), 1000, plain));
  run(everyday->saveMessage("B", "in", "from B", std::string_view("u-b"), 1000, plain));
  run(everyday->putMediaChunk("u-in", 0, "slice-a", 2, std::nullopt, std::string_view("A"), std::nullopt));
  run(everyday->putMediaChunk("u-b", 0, "slice-b", 2, std::nullopt, std::string_view("B"), std::nullopt));

  struct Case {
    const char* uid;
    bool deleted;
  };
  for (const Case c : {Case{"u-in", true}, Case{"u-out", false}, Case{"u-b", false}, Case{"u-none", false}}) {
    EXPECT_EQ(run(takenBackWhileBlocked("A", c.uid, everyday)), c.deleted) << c.uid;
    // Whatever was found, the uid is noted so that the message is not filed later.
    EXPECT_TRUE(run(everyday->droppedWhileBlocked("A", c.uid))) << c.uid;
  }
  EXPECT_FALSE(run(everyday->messageExists("u-in")));
  EXPECT_TRUE(run(everyday->messageExists("u-out")));
  EXPECT_TRUE(run(everyday->messageExists("u-b")));
  // Only the blocked sender's slices go.
  EXPECT_FALSE(run(everyday->mediaChunkSlice("u-in", 0)).has_value());
  EXPECT_TRUE(run(everyday->mediaChunkSlice("u-b", 0)).has_value());
  EXPECT_FALSE(run(everyday->droppedWhileBlocked("B", "u-b")));
}

}  // namespace taken_back_test
}  // namespace velmo::messaging::test
