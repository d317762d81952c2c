#include "messaging/outbox/outbox.h"

#include <stdexcept>

// Stand-ins until this part is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace velmo::messaging {

Task<bool> Outbox::_sendOneEnvelope(std::string peer, std::string envelope, SendOptions options) { throw std::logic_error("Outbox::_sendOneEnvelope: not built yet"); }
Task<bool> Outbox::pairRead(std::string peer, bool backPaired) { throw std::logic_error("Outbox::pairRead: not built yet"); }
Task<std::string> Outbox::sendFirstContactNoted(std::int32_t ident, std::string key, std::string address, std::string cipher) { throw std::logic_error("Outbox::sendFirstContactNoted: not built yet"); }
Task<void> Outbox::noteOnceWent(std::string address) { throw std::logic_error("Outbox::noteOnceWent: not built yet"); }
Task<void> Outbox::_sendStarter(std::string peer) { throw std::logic_error("Outbox::_sendStarter: not built yet"); }
Task<std::string> Outbox::wireWhenReady(std::function<Task<bool>()> stillWanted, std::function<bool()> ready, std::function<Task<std::string>()> wire) { throw std::logic_error("Outbox::wireWhenReady: not built yet"); }

}  // namespace velmo::messaging
