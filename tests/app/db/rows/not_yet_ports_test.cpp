// The data layer's ports: what a default set holds, how binding restores it,
// and the gates its stand-ins keep closed.
#include <algorithm>

#include "app/db/session.h"
#include "app/db/shredding.h"
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

class PortsTest : public RowsDb {};

std::vector<std::string> notYetOf(const DataPorts& p) {
  std::vector<std::string> out;
  listNotYet(p, out);
  return out;
}

TEST_F(PortsTest, ADefaultSetIsCompleteAndBindingNothingRestoresIt) {
  const std::vector<std::string> all{"data.shredder",     "data.media",    "data.photos",   "data.notices",
                                     "data.ownDevices",   "data.envelopes", "data.contacts", "data.translations",
                                     "data.devices",      "data.sessions", "data.groups",   "data.drafts"};
  EXPECT_EQ(notYetOf(DataPorts{}), all) << "the file reader is a real one";

  // The fixture's shredder is a fake: only the stand-ins are listed.
  auto bound = notYetOf(ports());
  EXPECT_EQ(std::count(bound.begin(), bound.end(), "data.shredder"), 0);
  EXPECT_EQ(bound.size(), all.size() - 1);

  // A member left empty takes its default.
  DataPorts holes;
  holes.photos = nullptr;
  holes.files = nullptr;
  bindPorts(holes);
  ASSERT_TRUE(ports().photos && ports().files);
  EXPECT_EQ(notYetOf(ports()), all);
  EXPECT_FALSE(rt::isNotYet(*ports().files));
}

// Until the contacts layer is built the scam shield stays on: a chat's warning
// is shown.
TEST_F(PortsTest, WithoutTheContactsLayerTheScamShieldIsOn) {
  exec("INSERT INTO shield (wrem_id, headline, lines, at) VALUES ('p', 'h', '[]', 1)");
  auto shown = run(Session::plain(db)->shownShieldFor("p"));
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["headline"].text(), "h");
}

// Without the vault layer's shredder every file stays, and the caller goes on.
TEST_F(PortsTest, WithoutTheShredderFilesStay) {
  bindPorts({});
  const std::string path = file("media", "a.jpg");
  notes_.clear();
  run(shredAfterCommit({path}));
  EXPECT_TRUE(exists(path));
  EXPECT_TRUE(shredder_->paths.empty());
  EXPECT_EQ(notes_, (std::vector<std::string>{"shred: no shredder installed, files stay"}));
  const auto asked = rt::notYetAsked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "FileShredder.shred"), asked.end());
}

}  // namespace
}  // namespace velmo::db::test
