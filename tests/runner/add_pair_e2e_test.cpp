// Adding by invite link between two real programs on the private Tor network
// and relay: A's address page shows its in-person card, whose QR code (read
// back from a screenshot with zbarimg) carries an invite link to A; B,
// onboarded the same way, opens "Add someone" from its home, where "Add them"
// with only blanks keeps the sheet and gives the field the focus; the link
// pasted and "Add them" pressed, A's row comes into B's chat list, and B opens
// A's contact page from the chat, read as a screen reader reads it.
// Screenshots of both windows at every step.
#include <gtest/gtest.h>

#include <chrono>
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

const char* kPairEveryWay = "Every way to add someone, Show your code, send a link, claim a handle";
const char* kPairHere = "They're here with me, They scan this code with their phone. Nothing goes through a server.";
const char* kPairCode = "They're here with me";  // what a reader hears for the code itself
const char* kPairField = "A Velmo link, a room link or @name";

// The code on the program's window once one reads (its reveal may still be
// wiping in), or "" at the limit.
std::string codeOnScreen(Program& p, const std::string& shot) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
  do {
    const std::string png = p->screenshot(shot);
    if (std::string code = png.empty() ? "" : desk::qrTextIn(png); !code.empty()) return code;
  } while (std::chrono::steady_clock::now() < end);
  return "";
}

// The label of the node with the keyboard focus.
std::string pairFocusOf(Program& p) { return p->send({{"cmd", "focused"}}).value("label", ""); }

}  // namespace

TEST(AddPair, BAddsAByTheLinkInItsCodeAndOpensItsContactPage) {
  TwoPrograms two("add-pair", /*readable=*/true);
  auto& a = two.a;
  auto& b = two.b;
  ASSERT_TRUE(two.startAlone(a));
  ASSERT_TRUE(two.startAlone(b));

  // 1. A's address page: the in-person card's code is an invite link (that it
  // is A's shows once B has added it: A's row is named by A's three words).
  ASSERT_TRUE(desk::press(*a, "Add a contact", kStepMs));
  ASSERT_TRUE(TwoPrograms::pressUntil(a, kPairEveryWay, [&] { return a->find(kPairHere, 5000).has_value(); }))
      << "the address page" << two.traces();
  ASSERT_TRUE(TwoPrograms::pressUntil(a, kPairHere, [&] { return a->find(kPairCode, 5000).has_value(); }))
      << "the in-person card with its code" << two.traces();
  const std::string code = codeOnScreen(a, "add-pair-01-a-code");
  ASSERT_EQ(code.rfind("velmo://share?v=4&i=", 0), 0u) << "the code read back: " << code;

  // 2. B's add sheet: only blanks keep it open and give the field the focus.
  ASSERT_TRUE(TwoPrograms::pressUntil(b, "Add a contact", [&] { return b->find("Add someone", 5000).has_value(); }));
  EXPECT_TRUE(b->find("Paste what they gave you: a link, an @handle, or a room link.", kStepMs));
  ASSERT_TRUE(desk::typeInto(*b, kPairField, "   "));
  ASSERT_TRUE(b->key("Tab"));  // the focus leaves the field
  ASSERT_TRUE(desk::press(*b, "Add them", kStepMs));
  ASSERT_TRUE(desk::atRest(*b, "Add someone", kStepMs)) << "the sheet stays";
  EXPECT_EQ(pairFocusOf(b), "add sheet field");
  two.shoot("02-b-blanks");

  // 3. The link pasted in their place and "Add them": A is in B's chat list.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b->key("BackSpace"));
  ASSERT_TRUE(b->type(code));
  ASSERT_TRUE(desk::press(*b, "Add them", kStepMs));
  ASSERT_TRUE(TwoPrograms::gone(b, "Add someone", kStepMs)) << "the sheet closes" << two.traces();
  EXPECT_TRUE(b->find("Request sent. They'll see it when they're online.", kStepMs)) << "the toast" << two.traces();
  two.shoot("03-b-added");
  ASSERT_TRUE(b->findStarting(a.id + ", ", kNetMs)) << "A's row in B's chat list" << two.traces();

  // 4. B opens A's chat and, from it, A's contact page.
  ASSERT_TRUE(two.openChatFromList(b, a));
  ASSERT_TRUE(two.openContactFromChat(b, a));
  const atspi::Tree t = TwoPrograms::read(b, {a.id, "Verify keys", "Message"});
  ASSERT_EQ(t.status, 0) << t.text() << two.traces();
  EXPECT_FALSE(t.named("Verify keys", "push button").empty()) << t.text();
  two.shoot("04-b-contact-page-of-a");
}
