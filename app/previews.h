#pragma once
// The chat-list rows that AppState holds: one ContactPreview per contact, one
// GroupPreview per group or room, and the GroupSummary the home screen's list
// is made of. Built from the running session's databases (see refreshContacts
// and refreshGroups of AppState).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::app {

struct ContactPreview {
  std::string id;
  std::optional<std::string> nickname;
  std::optional<std::string> lastLine;
  std::int64_t lastAt = 0;  // ms since the epoch
  std::string faceKey;
  std::optional<std::int64_t> avatar;
  bool blocked = false;
  bool archived = false;
  bool muted = false;
  bool verified = false;
  std::int64_t unread = 0;
  bool pinned = false;
  std::optional<std::string> supporterBadge;
  bool hidden = false;
  bool shotsBlocked = false;
  bool operator==(const ContactPreview&) const = default;
};

struct GroupPreview {
  std::string groupId;
  std::string name;
  std::int64_t memberCount = 0;
  bool isAdmin = false;
  std::int64_t unread = 0;
  bool mentioned = false;
  std::optional<std::int64_t> expiresAt;
  std::optional<std::int64_t> joiningAt;
  bool hidden = false;
  std::optional<std::string> endedBy;
  bool shotsBlocked = false;
  bool shotsForAll = false;
  bool operator==(const GroupPreview&) const = default;
};

struct GroupSummary {
  std::string groupId;
  std::string name;
  std::int64_t memberCount = 0;
  std::int64_t unread = 0;
  bool mentioned = false;
  std::optional<std::int64_t> expiresAt;
  std::optional<std::int64_t> joiningAt;
  bool hidden = false;
  std::optional<std::string> endedBy;
  bool operator==(const GroupSummary&) const = default;
};
GroupSummary summaryOf(const GroupPreview& g);

// The preview line of a chat's last message and its time.
struct LastLine {
  std::optional<std::string> line;
  std::optional<std::int64_t> at;
};

// Pinned rows first; among equals the later lastAt first.
void sortPreviews(std::vector<ContactPreview>& rows);

}  // namespace velmo::app
