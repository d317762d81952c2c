// How the program's slice sender reads a failed seal: device copies count as
// sent, a held key or a restarting session parks the send, the developers'
// key check answers "error: dev key", anything else "error: encrypt".
#include <gtest/gtest.h>

#include "app/media_ports.h"
#include "messaging/outbox/outbox.h"
#include "signal/entry.h"
#include "signal/ports.h"
#include "signal/signal_session.h"

namespace velmo::app {
namespace {

using media::SealFault;

TEST(SliceSeal, FailuresAreReadByKind) {
  struct Case {
    const char* what;
    std::exception_ptr e;
    SealFault fault;
  };
  const std::vector<Case> cases{
      {"sent as device copies", std::make_exception_ptr(signal::DeviceSent()), SealFault::deviceSent},
      {"no device copy", std::make_exception_ptr(signal::DeviceCannotReach()), SealFault::deviceCannotReach},
      {"a held key", std::make_exception_ptr(signal::KeyHeld()), SealFault::keyHeld},
      {"the session starts afresh", std::make_exception_ptr(messaging::StartingAfresh()), SealFault::keyHeld},
      {"the developers' key check", std::make_exception_ptr(signal::DevKeyCheckFailed()), SealFault::devKey},
      {"the developers' lane refused on the key",
       std::make_exception_ptr(signal::DevSealRefused(signal::DevRefusal::keyCheck)), SealFault::devKey},
      {"the developers' lane has no seat",
       std::make_exception_ptr(signal::DevSealRefused(signal::DevRefusal::noStore)), SealFault::other},
      {"anything else", std::make_exception_ptr(std::runtime_error("no session")), SealFault::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sliceSealFault(c.e), c.fault);
  }
  EXPECT_EQ(std::string(signal::DevSealRefused(signal::DevRefusal::keyCheck).what()),
            "dev chat: keyCheck, nothing sealed");
}

}  // namespace
}  // namespace velmo::app
