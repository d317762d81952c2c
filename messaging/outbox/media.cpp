#include "messaging/outbox/outbox.h"

#include <stdexcept>

// Stand-ins until this part is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace velmo::messaging {

Task<void> Outbox::_drainMedia(Row row, std::string peer, std::string uid, std::string path, bool isFile, DbPtr db, std::optional<std::set<std::int64_t>> only) { throw std::logic_error("Outbox::_drainMedia: not built yet"); }
Task<void> Outbox::askForMissingSlices(bool walked) { throw std::logic_error("Outbox::askForMissingSlices: not built yet"); }
Task<void> Outbox::_askPassNow(bool walked) { throw std::logic_error("Outbox::_askPassNow: not built yet"); }
Task<void> Outbox::_askForMissingIn(DbPtr db, db::Rows wants, std::int64_t since) { throw std::logic_error("Outbox::_askForMissingIn: not built yet"); }
void Outbox::_needRouteUp() { throw std::logic_error("Outbox::_needRouteUp: not built yet"); }
void CatchupHold::down(std::int64_t) { throw std::logic_error("CatchupHold: not built yet"); }
void CatchupHold::routeUp(std::int64_t, std::int64_t) { throw std::logic_error("CatchupHold: not built yet"); }
bool CatchupHold::look(std::int64_t, std::int64_t, std::int64_t) { throw std::logic_error("CatchupHold: not built yet"); }

}  // namespace velmo::messaging
