// A stranger for the window tests: one identity of its own, with its own
// container database and Signal session over the real Signal library, makes
// its main invite and writes the invite's v4 link into the file named by
// VELMO_INVITE_OUT. The window test hands that link to the program.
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
  InviteRow row = run(makeInvite(*me->db, *me->s, fcPkOf, MakeInvite{db::kInviteMain, faceKeys.face()}));
  const std::string link = inviteLink(row.link);
  ASSERT_TRUE(isV4Link(link));
  std::ofstream f(out, std::ios::trunc);
  f << link;
  ASSERT_TRUE(f.good());
}
