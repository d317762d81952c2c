#include "messaging/outbox/outbox.h"

#include <stdexcept>

// Stand-ins until this part is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace velmo::messaging {

Task<void> Outbox::_sendDeliveryReceipt(std::string peer, std::string uid) { throw std::logic_error("Outbox::_sendDeliveryReceipt: not built yet"); }
Task<void> Outbox::_answerNeed(std::string peer, NeedFrame need, DbPtr db) { throw std::logic_error("Outbox::_answerNeed: not built yet"); }

}  // namespace velmo::messaging
