#pragma once
// The messaging pipeline of one running application: the outbox, the frames
// out and the open-chat registry over one AppIo, made by the composition root
// over the neighbours' ports and kept by the application state.
#include <memory>

#include "messaging/chat/frames_out.h"
#include "messaging/outbox/outbox.h"
#include "messaging/ports.h"
#include "messaging/receive/app_io.h"

namespace velmo::messaging {

class Messaging {
 public:
  // Empty ports take their NotYet stand-ins; an empty io takes the real AppIo.
  Messaging(MessagingPorts ports, std::shared_ptr<AppIo> io, Outbox::EverydayDb everyday);
  Messaging(const Messaging&) = delete;
  Messaging& operator=(const Messaging&) = delete;

  const MessagingPorts& ports() const { return ports_; }
  AppIo& io() { return *io_; }
  Outbox& outbox() { return outbox_; }
  FramesOut& frames() { return frames_; }
  OpenChats& openChats() { return openChats_; }
  // A chat screen's claim: the chat is on screen in the container of the
  // everyday database that serves now.
  void claimChat(std::string id);

 private:
  static MessagingPorts filled(MessagingPorts ports);
  MessagingPorts ports_;
  std::shared_ptr<AppIo> io_;
  Outbox outbox_;
  FramesOut frames_;
  OpenChats openChats_;
};

}  // namespace velmo::messaging
