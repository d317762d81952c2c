#pragma once
// What the chat does with a kept draft it has just read: the composer text it
// takes (the draft merged with the words handed in or typed meanwhile), the
// quote it puts back, whether the composer's text is kept as the draft, and
// whether drafts stay unwritten because the last read failed. What the user
// typed since the read started is never overwritten.
#include <optional>
#include <string>

#include "app/db/draft_rows.h"

namespace velmo::screens::chat {

struct DraftReadFacts {
  bool read = false;                 // the read succeeded
  std::optional<db::Draft> draft;    // the kept draft, when one was found
  bool draftUnread = false;          // an earlier read failed while words were handed in
  bool handedIn = false;             // the chat opened with words handed in
  std::string composerAtStart;       // the composer when the read started
  std::string composerNow;           // the composer now
  std::string initialText;           // the words handed in
};

struct DraftReadOutcome {
  std::optional<std::string> composer;  // the composer's new text; none: unchanged
  std::optional<std::string> replyTo;   // the uid the draft answers
  bool restoreReply = false;
  bool keepDraft = false;               // store the composer's text as the draft now
  bool draftUnread = false;             // the new value of the flag
};

DraftReadOutcome afterDraftRead(const DraftReadFacts& f);

}  // namespace velmo::screens::chat
