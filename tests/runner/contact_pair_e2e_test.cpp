// The contact page and safety numbers between two real programs on the
// private Tor network and relay, read as a screen reader reads them: A and B
// become contacts; each opens the other's contact page from the chat, with its
// bottom bar, switches and danger rows; "Verify keys" shows the same twelve
// groups on both sides, and "Mark as verified" turns the page's button into
// "Keys verified". Then B's key moves under A's verification: A's chat and
// page show the held-key card and nothing is sent, through "Check the number"
// and back, until "Accept new key" lets A's texts go to B again. Screenshots
// of both windows at every step.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/runner/two_programs.h"

namespace pair = velmo::testing::pair;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;
using pair::kNetMs;
using pair::kStepMs;
using pair::Program;
using pair::TwoPrograms;

namespace {

const std::string kAfter = "Sent once their new key is accepted";

// The one safety number on the page read (twelve groups of five digits), or "".
std::string safetyNumberOf(const atspi::Tree& t) {
  static const std::regex twelve("[0-9]{5}( [0-9]{5}){11}");
  std::string found;
  for (const auto& n : t.nodes)
    if (std::regex_match(n.name, twelve)) {
      if (!found.empty() && found != n.name) return "";
      found = n.name;
    }
  return found;
}

// The contact page's controls as read: the bar's buttons, the switches and the danger rows.
void expectContactPage(const atspi::Tree& t, const std::string& who) {
  EXPECT_FALSE(t.named("Message", "push button").empty()) << who << "\n" << t.text();
  EXPECT_FALSE(t.named("Verify keys", "push button").empty()) << who << "\n" << t.text();
  for (const char* row : {"Mute", "Pin to top"})
    EXPECT_FALSE(t.named(row, "toggle button").empty()) << who << ": " << row << "\n" << t.text();
  EXPECT_FALSE(t.named("Block", "push button").empty()) << who << "\n" << t.text();
  // A row with a detail line reads both.
  EXPECT_FALSE(t.starting("Delete chat", "push button").empty()) << who << "\n" << t.text();
}

// The topmost element with the name (a sheet's button over the card's), pressed.
bool pressTopmost(Program& p, const std::string& name) {
  if (!desk::atRest(*p, name, kStepMs)) return false;
  std::optional<velmo::testing::Rect> at;
  for (const auto& n : p->named(name))
    if (n.name == name && n.at.w > 0) at = n.at;
  return at && p->click(at->x + at->w / 2, at->y + at->h / 2);
}

}  // namespace

TEST(ContactPair, ContactPagesSafetyNumbersAndAMovedKeyBetweenTwoPrograms) {
  TwoPrograms two("contact-pair", /*readable=*/true);
  auto& a = two.a;
  auto& b = two.b;
  ASSERT_TRUE(two.start());
  ASSERT_TRUE(two.makeContacts());
  ASSERT_TRUE(two.openChatFromList(b, a));

  // 1. Each opens the other's contact page from the chat's head.
  ASSERT_TRUE(two.openContactFromChat(a, b));
  ASSERT_TRUE(two.openContactFromChat(b, a));
  for (Program* p : {&a, &b}) {
    const atspi::Tree t = TwoPrograms::read(*p, {"Message", "Verify keys", "Mute", "Pin to top", "Block"});
    ASSERT_EQ(t.status, 0) << p->name << "\n" << t.text() << two.traces();
    expectContactPage(t, p->name);
  }
  two.shoot("01-contact-pages");

  // 2. "Verify keys": both show the same number.
  std::string numbers[2];
  for (Program* p : {&a, &b}) {
    ASSERT_TRUE(TwoPrograms::pressUntil(*p, "Verify keys", [&] { return (*p)->find("Safety number", 5000).has_value(); }))
        << p->name << two.traces();
    const atspi::Tree t = TwoPrograms::read(*p, {"Safety number", "Mark as verified"});
    ASSERT_EQ(t.status, 0) << p->name << "\n" << t.text() << two.traces();
    numbers[p == &a ? 0 : 1] = safetyNumberOf(t);
    EXPECT_FALSE(numbers[p == &a ? 0 : 1].empty()) << p->name << ": one number of twelve groups\n" << t.text();
  }
  EXPECT_EQ(numbers[0], numbers[1]) << "both sides compute the number from the same two keys";
  two.shoot("02-safety-numbers");

  // 3. "Mark as verified", then back: the page's button reads "Keys verified".
  for (Program* p : {&a, &b}) {
    ASSERT_TRUE(desk::press(**p, "Mark as verified", kStepMs)) << p->name;
    ASSERT_TRUE((*p)->find("Verified", kStepMs)) << p->name << ": the button turns" << two.traces();
    ASSERT_TRUE(TwoPrograms::backFromTop(*p, "Safety number")) << p->name;
    const atspi::Tree t = TwoPrograms::read(*p, {"Keys verified", "Message"});
    ASSERT_EQ(t.status, 0) << p->name << "\n" << t.text() << two.traces();
    EXPECT_FALSE(t.named("Keys verified", "push button").empty()) << p->name << "\n" << t.text();
    EXPECT_TRUE(t.named("Verify keys").empty()) << p->name << "\n" << t.text();
  }
  two.shoot("03-keys-verified");

  // 4. B's key moves under A's verification: A's chat holds its sends, the
  // composer giving way to the card that says so.
  ASSERT_EQ(TwoPrograms::appCall(a, "seedKeyMovedOf", b.id), b.id) << two.traces();
  ASSERT_EQ(TwoPrograms::appCall(a, "keyHeld", b.id), "true") << two.traces();
  ASSERT_TRUE(desk::press(*a, "Message", kStepMs));
  ASSERT_TRUE(TwoPrograms::gone(a, "Delete chat", kStepMs));
  ASSERT_TRUE(desk::press(*b, "Message", kStepMs));  // B waits in A's chat
  {
    const atspi::Tree t = TwoPrograms::read(a, {"Security code changed", "Check the number", "Accept new key"});
    ASSERT_EQ(t.status, 0) << t.text() << two.traces();
    EXPECT_FALSE(t.starting("You verified " + b.id + " before. Nothing is sent until").empty()) << t.text();
    EXPECT_TRUE(t.named("Message").empty()) << "no composer while held\n" << t.text();
  }
  two.shoot("04-a-chat-held");

  // 5. A's page shows the held-key card; "Check the number" and back keep the hold.
  ASSERT_TRUE(two.openContactFromChat(a, b));
  {
    const atspi::Tree t = TwoPrograms::read(a, {"Check the number", "Accept new key", "Block"});
    ASSERT_EQ(t.status, 0) << t.text() << two.traces();
    EXPECT_FALSE(t.named("Check the number", "push button").empty()) << t.text();
    EXPECT_FALSE(t.named("Accept new key", "push button").empty()) << t.text();
  }
  two.shoot("05-a-key-held");
  ASSERT_TRUE(TwoPrograms::pressUntil(a, "Check the number", [&] { return a->find("Safety number", 5000).has_value(); }));
  {
    const atspi::Tree t = TwoPrograms::read(a, {"Safety number", "Mark as verified"});
    ASSERT_EQ(t.status, 0) << "the number to check, not marked\n" << t.text() << two.traces();
    EXPECT_FALSE(safetyNumberOf(t).empty()) << t.text();
  }
  two.shoot("05-a-checks-the-number");
  ASSERT_TRUE(TwoPrograms::backFromTop(a, "Safety number"));
  ASSERT_TRUE(a->find("Check the number", kStepMs)) << "a moved key stays held after only looking" << two.traces();
  EXPECT_EQ(TwoPrograms::appCall(a, "keyHeld", b.id), "true");

  // 6. "Accept new key" asks, then lifts the hold: A writes to B again.
  ASSERT_TRUE(desk::press(*a, "Accept new key", kStepMs));
  ASSERT_TRUE(desk::atRest(*a, "Accept their new key?", kStepMs)) << "it asks first" << two.traces();
  EXPECT_EQ(TwoPrograms::appCall(a, "keyHeld", b.id), "true") << "nothing changes before the answer";
  two.shoot("06-a-accept-asks");
  ASSERT_TRUE(pressTopmost(a, "Accept new key")) << "the sheet's button";
  EXPECT_TRUE(TwoPrograms::gone(a, "Check the number", kStepMs)) << "the card went with the hold" << two.traces();
  EXPECT_EQ(TwoPrograms::appCall(a, "keyHeld", b.id), "false");
  EXPECT_TRUE(a->find("Verify keys", kStepMs)) << "no longer marked verified" << two.traces();
  ASSERT_TRUE(desk::press(*a, "Message", kStepMs));
  ASSERT_TRUE(TwoPrograms::gone(a, "Delete chat", kStepMs));
  ASSERT_TRUE(two.sendWithEnter(a, kAfter));
  ASSERT_TRUE(TwoPrograms::bubble(b, kAfter, kNetMs)) << "A's text at B once the key is accepted" << two.traces();
  EXPECT_TRUE(TwoPrograms::bubbleSays(a, kAfter, "Delivered")) << two.traces();
  two.shoot("06-sent-after-the-new-key");
}
