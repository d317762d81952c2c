#pragma once
// Fakes of the data layer's neighbours, bound through its ports (bindPorts) by
// the database tests. Each answers what the test sets and records what it was
// asked; what a test leaves unset answers the neutral value.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/db/ports.h"
#include "runtime/not_yet.h"

namespace velmo::db::test {

// Reads a file with the given reader (none set: no file reads).
class FakeFileReader final : public FileReader {
 public:
  std::function<std::optional<Blob>(const std::string&)> reads;
  std::optional<Blob> read(const std::string& path) override;
};

// Cleans and takes in pictures with the given functions (none: not a picture).
class FakePhotoConverter final : public PhotoConverter {
 public:
  std::function<std::optional<Blob>(const Blob&)> clean;
  std::function<std::optional<Blob>(const Blob&)> take;
  std::optional<Blob> toSend(const Blob& picture) override { return clean ? clean(picture) : std::nullopt; }
  Task<std::optional<Blob>> takeIn(Blob photo) override {
    return rt::ready(take ? take(photo) : std::optional<Blob>());
  }
};

// A started own-device sync that records its notes and the rows handed to its
// bookkeeping.
class FakeOwnDevices final : public OwnDevices {
 public:
  std::vector<std::string> notes;  // "kind:id"
  Rows waiting;
  bool noting() const override { return true; }
  void note(const std::string& kind, bool, const std::string& id, const nlohmann::json&) override {
    notes.push_back(kind + ":" + id);
  }
  Task<void> dropWaiting(Executor&, const Rows& rows) override {
    waiting = rows;
    return rt::ready();
  }
  Task<void> goneRows(Executor&, const WremContainer&, const Rows&) override { return rt::ready(); }
  Task<void> goneUpTo(Executor&, const WremContainer&, bool, const std::string&, bool) override {
    return rt::ready();
  }
  bool frameNames(const std::string&, bool, const std::string&) override { return false; }
  bool frameOfGroup(const std::string&, const std::string&) override { return false; }
};

// A main session that serves identity 0, reads invites with the given reader
// and records the invites it spends.
class FakeGroupNetwork final : public GroupNetwork {
 public:
  std::function<std::optional<InviteKeys>(const Blob&)> reads;
  std::vector<std::string> spent;
  bool spendRefuses = false;  // spending fails as the stand-in's does
  bool mainSessionServesZero() override { return true; }
  std::optional<InviteKeys> readInviteTimeless(const Blob& invite) override {
    return reads ? reads(invite) : std::nullopt;
  }
  Task<void> spendInvite(Executor&, const std::string& inviteId) override {
    if (spendRefuses) return rt::failedWith<void>(rt::NotYetError("GroupNetwork.spendInvite is not built yet"));
    spent.push_back(inviteId);
    return rt::ready();
  }
};

// Records the sends the data layer stops and settles.
class FakeMediaFiles final : public MediaFiles {
 public:
  std::vector<std::string> cancelled, settled, incomingDone_;
  Task<void> namesAtOpen(Executor&, const WremContainer&, const std::string&) override { return rt::ready(); }
  void cancelSend(const std::string& uid) override { cancelled.push_back(uid); }
  void sendSettled(const std::string& uid) override { settled.push_back(uid); }
  void incomingDone(const std::string& chatKey) override { incomingDone_.push_back(chatKey); }
};

inline std::optional<Blob> FakeFileReader::read(const std::string& path) {
  if (reads) return reads(path);
  return std::nullopt;
}

}  // namespace velmo::db::test
