#include "screens/chat_screen_drafts.h"

#include <algorithm>
#include <cctype>

#include "messaging/chat/forwarding.h"

namespace velmo::screens::chat {

DraftReadOutcome afterDraftRead(const DraftReadFacts& f) {
  DraftReadOutcome out;
  if (!f.read) {
    // A failed read with handed words: nothing is written until a read works,
    // so the handed words never replace a draft nobody has seen.
    out.draftUnread = f.draftUnread || f.handedIn;
    return out;
  }
  const bool wasUnread = f.draftUnread;
  if (!f.draft) {
    const bool blank = std::all_of(f.composerNow.begin(), f.composerNow.end(),
                                   [](unsigned char c) { return std::isspace(c); });
    if (!blank) out.keepDraft = wasUnread || (f.handedIn && f.composerNow == f.composerAtStart);
    return out;
  }
  if (!wasUnread && f.composerNow != f.composerAtStart) return out;  // the user is typing
  out.replyTo = f.draft->replyTo;
  out.composer = messaging::composerWith(f.draft->text, wasUnread ? f.composerNow : f.initialText);
  out.restoreReply = true;
  return out;
}

}  // namespace velmo::screens::chat
