#include "messaging/filing/caps_words.h"

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/wrem_db.h"
#include "messaging/chat/typing.h"
#include "messaging/filing/filing_not_yet.h"
#include "voice/voice_wire.h"

namespace velmo::messaging {

Task<bool> takeCapsInto(DbPtr db, std::string peer, UnwrappedMessage message) {
  if (!db || message.groupId || db::isDevId(peer)) co_return false;
  const bool ordinary = typingOrdinary(message) && message.msgUid.has_value();
  try {
    auto taking = db->takeCaps(peer, message.caps, ordinary, message.writtenAt);
    const bool changed = co_await taking;
    co_return changed;
  } catch (...) {
    db::note("typing: caps not taken (" + db::errorType(std::current_exception()) + ")");
  }
  co_return false;
}

Task<void> takeOpusInto(DbPtr db, std::string peer, UnwrappedMessage message) {
  if (!db) co_return;
  try {
    voice::OpusHeard heard{.playsOpus = message.playsOpus,
                           .plain = typingOrdinary(message) && message.msgUid.has_value(),
                           .writtenAt = message.writtenAt,
                           .groupId = message.groupId};
    auto opening = db->open();
    auto conn = co_await opening;
    auto taking = voice::takeOpus(std::move(peer), std::move(heard), std::move(conn));
    co_await taking;
  } catch (...) {
    db::note("voice: opus word not taken (" + db::errorType(std::current_exception()) + ")");
  }
}

CapsWords::CapsWords(std::shared_ptr<ChatWords> rest, std::function<Typing*()> typing,
                     std::shared_ptr<MediaArrivals> media)
    : rt::NotYet("ChatWords"), rest_(std::move(rest)), typing_(std::move(typing)), media_(std::move(media)) {
  if (!rest_) rest_ = std::make_shared<NotYetChatWords>();
}

Task<bool> CapsWords::takeCaps(std::string peer, UnwrappedMessage message, DbPtr db) {
  auto taking = takeCapsInto(std::move(db), std::move(peer), std::move(message));
  const bool changed = co_await taking;
  if (changed && media_) rt::detach(media_->photoSweep(), "photo sweep");
  co_return changed;
}

void CapsWords::typingAnswered(const std::string& peer, const UnwrappedMessage& message) {
  Typing* t = typing_ ? typing_() : nullptr;
  if (t) t->answered(peer, message);
}

}  // namespace velmo::messaging
