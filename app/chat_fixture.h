#pragma once
// Test builds: a full everyday database for the window tests of the home
// (chosen with VELMO_TEST_FIXTURE=chats, or chats-fill, beside
// VELMO_TEST_START=dev). It is
// written through the ordinary row operations before the boot reads the chat
// previews: 1,000 accepted contacts with nicknames in Latin, Arabic, Cyrillic
// and Chinese script (some without one), a few pinned, muted, blocked,
// verified and archived, unread counts up to 150; 20 groups and rooms (one
// ended, one being joined); 100,000 messages with seeded words over the last
// year (some carrying room invitations, some saved), indexed for search as
// they are written, or (chats-fill) left for the boot's index fill; three
// dozen message requests, one vouched for and one with a shield finding; and
// for contact 0 a newest conversation of yesterday and today with runs, a
// quoted answer, reactions and delivered rows (lookedAtLines). The
// same seed gives the same database each time; only the times follow the clock.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::app {

// What the boot runs, when set, right before it reads the chat previews.
std::function<rt::Task<void>()>& bootFixture();

// The fixture's sizes and the names it gives (the window tests find rows by them).
struct ChatFixtureShape {
  static constexpr int contacts = 1000;
  static constexpr int groups = 16;
  static constexpr int rooms = 4;
  static constexpr int messages = 100000;
  static constexpr int requests = 36;
  static constexpr int pinned = 4;
  // The texts of contact 0's newest conversation, oldest first.
  static constexpr const char* lookedAtLines[] = {
      "Are we still on for the flea market on Saturday?", "I can bring the big wicker basket",
      "Yes! Ten o'clock by the fountain", "Stuck behind a tram, ten minutes", "Maybe fifteen",
      "No hurry, I found the cheese stall", "They have the smoked one again", "Almost there"};
};

// The chat with pictures and videos: one contact whose newest messages are
// an album of three pictures and a video, then a video alone; the files are
// in the everyday container's sealed media folder.
struct MediaFixture {
  static constexpr const char* peer = "media-friend-0";
  static constexpr const char* nickname = "Mira Media";
  static constexpr const char* album = "fa11bead0f1c7e20";  // 16 to 32 hex digits, as on the wire
  static constexpr int pictures = 3;
  static constexpr const char* albumVideo = "fixture-album-clip.mp4";
  static constexpr const char* singleVideo = "fixture-walk.mp4";
  static std::string pictureName(int i) { return "fixture-album-" + std::to_string(i) + ".png"; }
};

// The peer id and the nickname (empty: none) of fixture contact i.
std::string fixturePeerId(int i);
std::string fixtureNickname(int i);

// Fills d (an open everyday database) relative to now (ms since the epoch);
// without indexed, the messages wait for the index fill.
rt::Task<void> fillChatFixture(db::WremDb& d, std::int64_t nowMs, bool indexed = true);
// Writes the media chat and its files (part of the fixture).
rt::Task<void> fillMediaChat(db::WremDb& d, std::int64_t nowMs);

// VELMO_TEST_FIXTURE=standing: four chats, one for each standing the chat
// page shows in its banners and bars (their names are the window tests'):
// a stranger's request, a blocked contact, a contact whose security code
// changed and who may not know they were accepted, and a new contact with
// nothing said yet.
struct StandingFixture {
  static constexpr const char* request = "request-rita";
  static constexpr const char* blocked = "standing-bo";
  static constexpr const char* blockedName = "Bo Lind";
  static constexpr const char* changed = "standing-kai";
  static constexpr const char* changedName = "Kai Moreau";
  static constexpr const char* fresh = "standing-nia";
  static constexpr const char* freshName = "Nia Holm";
};
rt::Task<void> fillStandingFixture(db::WremDb& d, std::int64_t nowMs);

}  // namespace velmo::app
