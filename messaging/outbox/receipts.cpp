#include "messaging/outbox/outbox.h"

#include <stdexcept>

namespace velmo::messaging {

Task<void> Outbox::_sendDeliveryReceipt(std::string peer, std::string uid) { throw std::logic_error("Outbox::_sendDeliveryReceipt: not built yet"); }
Task<void> Outbox::_answerNeed(std::string peer, wire::NeedFrame need, DbPtr db) { throw std::logic_error("Outbox::_answerNeed: not built yet"); }

}  // namespace velmo::messaging
