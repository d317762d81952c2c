// The walk-through's words over the running program: on a first run there has
// been no regeneration, so the words are those of the identity the program
// runs under (the serving container's, else the boot's own id).
#include "app/onboarding_ports.h"

#include "core_fixture.h"
#include "screens/onboarding_screen.h"

namespace coretest {

TEST_F(CoreTest, TheWalkThroughsWordsAreTheRunningIdentitysBeforeAnyRegeneration) {
  auto n = appOnboardingNeighbours();
  ASSERT_TRUE(n->identityId);
  fakes().sessionId = [] { return std::string("ann-bee-cat"); };
  EXPECT_EQ(n->identityId(), "ann-bee-cat");
  fakes().sessionId = [] { return std::string(); };
  app->myWremId = "oak-fern-reed";
  EXPECT_EQ(n->identityId(), "oak-fern-reed") << "the boot's own id while no container serves";
}

}  // namespace coretest
