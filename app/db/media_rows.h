#pragma once
// Media rows: the slices of incoming media held until the file can be joined,
// the wants (media still lacking slices that may be asked for again), the
// in-memory tally of unfinished files that caps them, and the reads and writes
// of message rows on the media path.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/db/media_forms.h"
#include "app/db/message_rows.h"
#include "app/db/rows_base.h"

namespace velmo::db {

class MediaRows : protected RowsBase {
 public:
  Task<std::int64_t> putMediaChunk(std::string_view mediaId, std::int64_t idx, std::string_view slice,
                                   std::int64_t total, std::optional<std::int64_t> burn,
                                   std::optional<std::string_view> sender, std::optional<std::string_view> group);
  Task<std::optional<std::string>> mediaChunkSlice(std::string_view mediaId, std::int64_t idx);
  Task<std::optional<std::int64_t>> mediaChunkBurn(std::string_view mediaId);
  Task<std::optional<std::string>> mediaChunkSender(std::string_view mediaId);
  Task<std::set<std::int64_t>> heldSlices(std::string_view mediaId);
  Task<std::int64_t> dropMediaChunks(std::string_view mediaId, std::optional<std::string_view> from = std::nullopt);
  Task<void> noteMediaWant(std::string_view mediaId, std::string_view peer, std::int64_t total, bool canResend);
  Task<void> dropMediaWant(std::string_view mediaId);
  Task<Rows> mediaWants();
  Task<void> markMediaAsked(std::string_view mediaId, std::int64_t at);
  Task<std::int64_t> filesInFlightFrom(std::string_view peer, std::string_view leaveOut);
  Task<std::set<std::string>> trimUnfinishedMedia(const std::set<std::string>& keep);
  Task<std::set<std::string>> trimUnfinishedMedia() { return trimUnfinishedMedia(std::set<std::string>()); }
  Task<void> sweepMediaChunks();
  Task<bool> fileNeverCame(std::string_view uid, std::string_view noteText);
  Task<std::optional<std::string>> incomingFilePath(std::string_view uid);
  // With a scope only the row of that chat.
  Task<std::optional<Row>> sentMediaRow(std::string_view uid, const ChatScope& scope);
  Task<std::optional<Row>> sentMediaRow(std::string_view uid) { return sentMediaRow(uid, ChatScope{}); }

  // The tally (built when absent).
  Task<UnfinishedTally> unfinishedTally();
  // Whether the peer is an accepted contact or a member of a group that has not ended.
  Task<bool> heldHere(std::string_view peer);

 protected:
  explicit MediaRows(WremDb& db) : RowsBase(db) {}

 private:
  Task<void> reweigh(std::string_view mediaId);
  // Counts the builds of the tally, so that one noted before an await can be
  // told from one built again meanwhile.
  std::uint64_t tallyBuild_ = 0;
};

}  // namespace velmo::db
