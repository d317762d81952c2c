#pragma once
// The files of received messages that are not stored yet: one wait per message
// uid (its size, whether it waits for the user's tap, is coming or is paused,
// the automatic download rule that held it back, and the part already there),
// with the automatic download rules that decide which files wait. The drop
// fetcher (media/drops.h) creates and updates the waits; the chat parts draw
// them. Interface thread.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::db {
struct WremContainer;
}

namespace velmo::media {

// The automatic download rule of a kind of media.
enum class AutoGet { always, wifi, never };

// In this order: waits for the user's tap, downloading, paused.
enum class WaitState { asks, coming, paused };

struct FileWait {
  std::int64_t size = 0;  // the whole file, bytes
  WaitState state = WaitState::asks;
  AutoGet rule = AutoGet::never;
  double share = 0;  // 0 .. 1 already downloaded

  // The same size and rule in another state, with the given share or the old one.
  FileWait copyWith(WaitState s, std::optional<double> newShare = std::nullopt) const {
    return FileWait{size, s, rule, newShare.value_or(share)};
  }
  bool operator==(const FileWait&) const = default;
};

using FileWaits = std::map<std::string, FileWait>;

// A running download that has not moved for this long counts as halted.
inline constexpr std::int64_t kWaitStillMs = 75'000;

// ---- the table

// The process-wide table, message uid to wait; each change replaces the map.
rt::ValueNotifier<FileWaits>& fileWaits();
// Replaces the uid's wait, or removes it (with its pace and movement time)
// when none is given.
void setFileWait(const std::string& uid, std::optional<FileWait> wait);
std::optional<FileWait> fileWaitOf(const std::string& uid);
// A download of the uid starts moving (its movement time is now) or stops;
// the table is published again either way (a nudge for listeners), except
// when it stops without having moved.
void fileWaitFetching(const std::string& uid, bool on);
// The running download's fraction: a pace sample, the movement time, and the
// wait shown as coming with that share.
void fileWaitShare(const std::string& uid, double fraction);
// After a rebuild: every uid of before that keep lacks goes (with its pace
// and movement time); published once, and only when something went.
void keepOnlyWaits(const std::set<std::string>& keep, const std::set<std::string>& before);
// Whole seconds left of the uid's running download; none while unknown.
std::optional<std::int64_t> fileWaitLeft(const std::string& uid);
// When the uid's download last moved (ms since the epoch), none when it is not moving.
std::optional<std::int64_t> fileWaitMovedAt(const std::string& uid);
// Whether a wait shown as coming is still moving at now.
bool fileWaitMoving(const std::string& uid, std::int64_t now);

// Empties the table (tests).
void resetFileWaitsForTest();

// ---- the automatic download rules

// In this order.
enum class GetKind { photo, video, file };
using AutoGets = std::map<GetKind, AutoGet>;

const char* autoGetName(AutoGet rule);
std::optional<AutoGet> autoGetNamed(const std::string& name);
// "velmo.get.photo", "velmo.get.video", "velmo.get.file".
const char* autoGetKey(GetKind kind);
// Photo always, video wifi, file wifi.
AutoGet defaultAutoGet(GetKind kind);

// No name: photo; a voice-note name: none (always fetched); a name that says
// video: video; anything else: file.
std::optional<GetKind> getKindOf(const std::optional<std::string>& fileName);
// Whether to fetch now: always for no kind; else by the kind's rule (the
// default when absent).
bool autoGets(const AutoGets& rules, std::optional<GetKind> kind, bool unmetered);
// The rule that holds a kind back ("always" for no kind).
AutoGet ruleOf(const AutoGets& rules, std::optional<GetKind> kind);

// The container's rules for all three kinds, from its preferences (a missing
// or unknown value gives the default); saving stores the rule's name.
rt::Task<AutoGets> loadAutoGet(const db::WremContainer& container);
rt::Task<void> saveAutoGet(GetKind kind, AutoGet rule, const db::WremContainer& container);

// The kinds of connection the computer has now.
enum class NetKind { wifi, ethernet, mobile, vpn, other, none };
// Wi-Fi or Ethernet: unmetered. On the desktop a connection with cellular data
// is metered (also together with a VPN); else a VPN or another kind counts as
// unmetered; nothing else does.
bool unmeteredIn(const std::vector<NetKind>& kinds, bool desktop = true);

}  // namespace velmo::media
