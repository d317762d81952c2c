#include "messaging/outbox/outbox.h"

#include <stdexcept>

// Stand-ins until this part is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace velmo::messaging {

Task<void> Outbox::sendOpenersAgain() { throw std::logic_error("Outbox::sendOpenersAgain: not built yet"); }
Task<void> Outbox::_openersAgain() { throw std::logic_error("Outbox::_openersAgain: not built yet"); }
Task<void> Outbox::_openerAgain(Row row, std::string peer, DbPtr db, bool pairOnly, std::optional<std::string> wire) { throw std::logic_error("Outbox::_openerAgain: not built yet"); }
Task<void> Outbox::_answerNewSession(std::string peer) { throw std::logic_error("Outbox::_answerNewSession: not built yet"); }
Task<std::int64_t> Outbox::_outboxGrind(std::string text) { throw std::logic_error("Outbox::_outboxGrind: not built yet"); }
Task<std::string> wrapRedelivery(const Row&, std::optional<std::string>, SenderInfo, GroupLanes&, MediaSender&) { throw std::logic_error("wrapRedelivery: not built yet"); }
bool redeliveryNeedsPow(const Row&, bool) { throw std::logic_error("redeliveryNeedsPow: not built yet"); }

}  // namespace velmo::messaging
