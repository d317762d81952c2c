#pragma once
// Rules of message rows shared with the messaging pipeline: developer ids,
// voice names, peer capabilities, burn times and the written order.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"

namespace velmo::db {

bool isDevId(const std::string& id);
bool isVoiceName(const std::string& name);
std::set<std::string> capsOfText(const std::optional<std::string>& caps);
std::int64_t burnStartBy(std::int64_t sentAt, std::int64_t now);
bool burnWaitsRow(const Row& row);
std::int64_t rowWrittenAt(const Row& row);
int byWritten(std::int64_t aAt, std::int64_t aId, std::int64_t bAt, std::int64_t bId);
std::int64_t albumItemBurnAt(std::int64_t own, const std::vector<std::optional<std::int64_t>>& siblings,
                             std::int64_t now);

}  // namespace velmo::db
