// The relay paths of first contact: the tag and the content pick the hello,
// invite, bundle or back-pairing path; the sender key the core wrote in front
// of a hello goes along, and what the older tags carried takes none of them.
#include "tests/messaging/receive/receive_kit.h"

using namespace velmo;
using namespace velmo::messaging;
using namespace velmo::messaging::test;

namespace {

struct RelayRoutes : ReceiveTest {};

TEST_F(RelayRoutes, TagsAndContentsPickTheirPath) {
  const std::string key(64, 'a'), id = "0123456789abcdef0123456789abcdef";
  const std::string wire = "VkhMMQ" + std::string(20, 'A') + ".9.000";
  const std::string preKey = rt::toBase64(std::vector<std::uint8_t>{3, 1, 2, 3});
  first->wires[wire] = HelloWire{{1, 2}, 9};
  struct Case {
    const char* what;
    std::string tag, content;
    std::string handed;  // "" when no first-contact path was handed the event
    int backPairs = 0;
    bool buried = false;  // marked seen for the long term without a path
  };
  const std::vector<Case> cases = {
      {"a hello at the own address", "firstcontact", "vhl:" + key + "|" + wire,
       "hello 0 " + key + " 9 " + frameHash("vhl:" + key + "|" + wire)},
      {"a hello whose wire does not read", "firstcontact", "vhl:" + key + "|VkhMMQbroken", "", 0, true},
      {"a hello whose key is cut short", "firstcontact", "vhl:" + key.substr(1) + "|" + wire, "", 0, true},
      {"a pre-key message at the own address", "firstcontact", preKey, "", 1},
      {"a bundle card at the own address", "firstcontact", "{\"wrem_ctl\":\"bundle\"}",
       "bundle firstcontact {\"wrem_ctl\":\"bundle\"}"},
      {"a hello at an invite", "f0:" + id, key + "|" + wire, "invite 0 " + id + " " + key + "|" + wire},
      {"an opener at a door's invite", "f12:" + id, key + "|" + preKey, "invite 12 " + id + " " + key + "|" + preKey},
      {"an invite tag in upper case is no invite", "f0:" + std::string(32, 'A'), key + "|" + preKey, ""},
      {"the older hello tag is no hello", "hello", wire, ""},
      {"the older invite tag is no invite", "fc:" + id, preKey, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    first->handed.clear();
    first->backPairs = 0;
    const std::vector<std::int64_t> failed = relay({msg(c.content, c.tag)});
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(first->handed.empty() ? "" : first->handed.front(), c.handed);
    EXPECT_EQ(first->handed.size(), c.handed.empty() ? 0u : 1u);
    EXPECT_EQ(first->backPairs, c.backPairs);
    if (c.buried) {
      EXPECT_TRUE(seen(c.content));
    }
  }
  // A hello the path filed is not handed on again.
  first->handed.clear();
  run(everyday->markSeen(frameHash("vhl:" + key + "|" + wire)));
  relay({msg("vhl:" + key + "|" + wire, "firstcontact")});
  EXPECT_TRUE(first->handed.empty());
}

}  // namespace
