#pragma once
// Filing's word step over the contact rows: a filed one-to-one arrival's
// capability words are taken into its contact row (db::capsAfter decides), and
// a filed arrival answers the sender's typing indicator. The screenshot words
// and a group member's words go to the port it wraps; while those are not
// built it still counts as the words' stand-in.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messaging/filing/filing_ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

class Typing;

class CapsWords final : public ChatWords, public rt::NotYet {
 public:
  // rest: the screenshot and member words (none: their stand-in); typing: the
  // process's typing state (none answers nothing); media: runs the profile
  // photo sweep after a change (none: nothing runs).
  CapsWords(std::shared_ptr<ChatWords> rest, std::function<Typing*()> typing,
            std::shared_ptr<MediaArrivals> media = nullptr);
  Task<void> takeShots(std::string peer, UnwrappedMessage message, DbPtr db) override {
    return rest_->takeShots(std::move(peer), std::move(message), std::move(db));
  }
  void shotsHeard(const std::string& peer, const db::ShotsWord& word) override { rest_->shotsHeard(peer, word); }
  Task<bool> takeCaps(std::string peer, UnwrappedMessage message, DbPtr db) override;
  Task<void> memberCaps(std::string peer, UnwrappedMessage message, DbPtr db, bool changed) override {
    return rest_->memberCaps(std::move(peer), std::move(message), std::move(db), changed);
  }
  void typingAnswered(const std::string& peer, const UnwrappedMessage& message) override;

 private:
  std::shared_ptr<ChatWords> rest_;
  std::function<Typing*()> typing_;
  std::shared_ptr<MediaArrivals> media_;
};

// The caps step alone: takes the envelope's words into the peer's contact row
// of db (only an accepted contact, only one-to-one, never the developers chat);
// true when the stored pair changed. Errors give false.
Task<bool> takeCapsInto(DbPtr db, std::string peer, UnwrappedMessage message);

// The sender's Opus word of a filed arrival, merged into its contact row (an
// accepted contact) or its member row of the message's group. Errors are dropped.
Task<void> takeOpusInto(DbPtr db, std::string peer, UnwrappedMessage message);

}  // namespace velmo::messaging
