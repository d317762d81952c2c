#pragma once
// Whether the account takes introductions: the container's
// "velmo.intro.accept" setting, true when never set.
#include "runtime/task.h"

namespace velmo::db {
struct WremContainer;
}

namespace velmo::contacts {

inline constexpr const char* kIntroAcceptKey = "velmo.intro.accept";

// The everyday container's setting when no container is given.
rt::Task<bool> loadAcceptIntros(const db::WremContainer* container = nullptr);
rt::Task<void> saveAcceptIntros(bool on, const db::WremContainer* container = nullptr);

}  // namespace velmo::contacts
