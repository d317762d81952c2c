// A stranger for the window tests: one identity of its own, with its own
// container database and Signal session over the real Signal library, makes
// its main invite and writes the invite's v4 link into the file named by
// VELMO_INVITE_OUT. The window test hands that link to the program.
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "contacts/invite_links.h"
#include "tests/contacts/invites/invite_kit.h"

using namespace velmo;
using namespace velmo::contacts;
using namespace velmo::contacts::test;

namespace {
struct Stranger : InviteTest {};
}  // namespace

TEST_F(Stranger, WritesTheLinkOfItsMainInvite) {
  const char* out = std::getenv("VELMO_INVITE_OUT");
  ASSERT_NE(out, nullptr) << "VELMO_INVITE_OUT names the file for the link";
  // Dated by the wall clock, not the fixture's virtual one, so that the
  // program reads it as an invite of today rather than an expired one.
  MakeInvite how{db::kInviteMain, faceKeys.face()};
  how.nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
  InviteRow row = run(makeInvite(*me->db, *me->s, fcPkOf, std::move(how)));
  const std::string link = inviteLink(row.link);
  ASSERT_TRUE(isV4Link(link));
  std::ofstream f(out, std::ios::trunc);
  f << link;
  ASSERT_TRUE(f.good());
}
