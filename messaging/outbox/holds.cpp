#include "messaging/outbox/outbox.h"

#include <stdexcept>

// Stand-ins until this part is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace velmo::messaging {

bool Outbox::everydayHeld() const { throw std::logic_error("Outbox::everydayHeld: not built yet"); }
Task<void> Outbox::readDecoyMark() { throw std::logic_error("Outbox::readDecoyMark: not built yet"); }
Task<void> Outbox::_readMark() { throw std::logic_error("Outbox::_readMark: not built yet"); }
void Outbox::_takeMark(bool mark) { throw std::logic_error("Outbox::_takeMark: not built yet"); }
void Outbox::pinDecided(bool decoy, bool wasHeld) { throw std::logic_error("Outbox::pinDecided: not built yet"); }
void Outbox::_resumeEveryday() { throw std::logic_error("Outbox::_resumeEveryday: not built yet"); }
Task<bool> Outbox::keyHeld(std::string peer, bool strict) { throw std::logic_error("Outbox::keyHeld: not built yet"); }
Task<bool> Outbox::_cardHeld(std::string peer) { throw std::logic_error("Outbox::_cardHeld: not built yet"); }
Task<std::set<std::string>> Outbox::_heldOf(DbPtr db) { throw std::logic_error("Outbox::_heldOf: not built yet"); }
void Outbox::_cardCame(const std::string& peer) { throw std::logic_error("Outbox::_cardCame: not built yet"); }
Task<void> Outbox::acceptNewKey(std::string peer) { throw std::logic_error("Outbox::acceptNewKey: not built yet"); }
void Outbox::_recardFor(const std::string& peer) { throw std::logic_error("Outbox::_recardFor: not built yet"); }
Task<void> Outbox::_recardBlock(std::string peer) { throw std::logic_error("Outbox::_recardBlock: not built yet"); }
Task<void> Outbox::flagKeyChanged(std::string peer) { throw std::logic_error("Outbox::flagKeyChanged: not built yet"); }
Task<void> Outbox::_replayHeld() { throw std::logic_error("Outbox::_replayHeld: not built yet"); }
Task<bool> Outbox::_receiptGoes(std::string peer, std::string uid) { throw std::logic_error("Outbox::_receiptGoes: not built yet"); }
void Outbox::_ackDueNow(const std::string& peer) { throw std::logic_error("Outbox::_ackDueNow: not built yet"); }
std::string goneKey(const std::string&, const std::optional<std::string>&) { throw std::logic_error("goneKey: not built yet"); }
bool goneKept(const std::optional<std::string>&) { throw std::logic_error("goneKept: not built yet"); }

}  // namespace velmo::messaging
