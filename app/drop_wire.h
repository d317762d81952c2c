#pragma once
// The drops' wire forms through the messaging layer's own readers and writers:
// a stored envelope read back, an offer read and written as the "bl" frame,
// and the fetch job the core takes.
#include <memory>

#include "media/drops.h"

namespace velmo::messaging {
struct DropFrame;
struct UnwrappedMessage;
}  // namespace velmo::messaging

namespace velmo::app {

media::Drop dropOfFrame(const messaging::DropFrame& frame);
messaging::DropFrame frameOfDrop(const media::Drop& drop);
// What the drop fetcher reads of an unwrapped message.
media::DropMessage dropMessageOf(const messaging::UnwrappedMessage& message);

class MessagingDropWire final : public media::DropWire {
 public:
  std::optional<media::DropMessage> unwrap(const std::string& envelope) override;
  std::optional<media::Drop> readOffer(const std::string& json) override;
  std::string offerWire(const media::Drop& drop) override;
  std::string fetchJob(const media::Drop& drop, const std::string& path, bool blind) override;
};

}  // namespace velmo::app
