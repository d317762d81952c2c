#pragma once
// The process's drops (media/drops.h) over the engine's file service, the
// messaging layer's wire forms and the application state, and the ports of
// the layers that reach them: filing's take-back, the vault's fetches and
// holds, the start-up's leftovers and the chat parts' download and pause.
#include <memory>
#include <string>

#include "media/drops.h"
#include "runtime/task.h"

namespace velmo::messaging {
class MediaArrivals;
}
namespace velmo::vault {
class MediaFiles;
}

namespace velmo::app {

// The one Drops of the process, made at first use over the real neighbours.
media::Drops& appDrops();
// Whether the network is unmetered now (the state's network kinds; false
// when they cannot be read).
rt::Task<bool> dropsUnmetered();
// The kinds of a list of network kind names ("wifi", "ethernet", "mobile", "vpn", "other").
std::vector<media::NetKind> netKindsOf(const std::vector<std::string>& names);

// Filing's media arrivals with the take-back of a fetch (profile photos stay with rest).
std::shared_ptr<messaging::MediaArrivals> dropFilingArrivals(std::shared_ptr<messaging::MediaArrivals> rest);
// The vault's media with the fetches, holds and file waits (the rest stays with rest).
std::shared_ptr<vault::MediaFiles> dropVaultMedia(std::shared_ptr<vault::MediaFiles> rest);

}  // namespace velmo::app
