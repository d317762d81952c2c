#pragma once
// The media layer's slices, joins and progress as the messaging pipeline and
// the start-up reach them.
#include <exception>
#include <memory>

#include "app/ports.h"
#include "media/slice_send.h"
#include "messaging/filing/message_ports.h"
#include "messaging/ports.h"

namespace velmo::app {

// How the slice sender reads a failed seal: sent as device copies, no device
// copy, a held key or a restarting session (parked), the developers' key check
// ("error: dev key"), or anything else ("error: encrypt").
media::SealFault sliceSealFault(std::exception_ptr error);

// Filing's media port with the joins of held slices and the incoming progress
// served by the media layer; the other calls go to `rest` (its stand-in when none).
std::shared_ptr<messaging::FilingMedia> sliceFilingMedia(std::shared_ptr<messaging::FilingMedia> rest);

// The messaging pipeline's media sender with the slice sends served by the
// media layer over the outbox's routes; the other calls go to `rest`.
std::shared_ptr<messaging::MediaSender> sliceMediaSender(std::shared_ptr<messaging::MediaSender> rest);

// The start-up's media port with the sweep of stale slice rows and the
// transfer notice served by the media layer; the other calls go to `rest`.
std::shared_ptr<MediaFiles> sliceMediaFiles(std::shared_ptr<MediaFiles> rest);

}  // namespace velmo::app
