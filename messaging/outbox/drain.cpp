#include "messaging/outbox/outbox.h"

#include <stdexcept>

// Stand-ins until this part is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace velmo::messaging {

void Outbox::startOutboxDrain() { throw std::logic_error("Outbox::startOutboxDrain: not built yet"); }
Task<void> Outbox::drainOutbox(bool wait) { throw std::logic_error("Outbox::drainOutbox: not built yet"); }
Task<void> Outbox::flushOutboxNow() { throw std::logic_error("Outbox::flushOutboxNow: not built yet"); }
void Outbox::outboxRouteBack() { throw std::logic_error("Outbox::outboxRouteBack: not built yet"); }
std::int64_t Outbox::queued() const { throw std::logic_error("Outbox::queued: not built yet"); }
std::int64_t Outbox::parkedQueued() const { throw std::logic_error("Outbox::parkedQueued: not built yet"); }
std::int64_t Outbox::queuedFor(const std::string& peer) const { throw std::logic_error("Outbox::queuedFor: not built yet"); }
Task<OutboxCount> Outbox::_countOutbox() { throw std::logic_error("Outbox::_countOutbox: not built yet"); }
Task<OutboxQueue> Outbox::_queueOf(const db::Rows& rows, DbPtr db) { throw std::logic_error("Outbox::_queueOf: not built yet"); }
Task<void> Outbox::_drainOne(Row row, DbPtr db) { throw std::logic_error("Outbox::_drainOne: not built yet"); }
Task<void> Outbox::_lightBurn(Row row, std::string uid, DbPtr db) { throw std::logic_error("Outbox::_lightBurn: not built yet"); }
Task<void> Outbox::_dropQueuedTo(db::WremDb& db, std::string peer) { throw std::logic_error("Outbox::_dropQueuedTo: not built yet"); }
bool OutboxQueue::same(const OutboxQueue&) const { throw std::logic_error("OutboxQueue::same: not built yet"); }

}  // namespace velmo::messaging
