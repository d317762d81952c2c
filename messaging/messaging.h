#pragma once
// The messaging pipeline of one running application: the outbox, the frames
// out and the open-chat registry over one AppIo, and the receiving side
// (listening, filing with its early frames and taken-back memory, the message
// path), made by the composition root over the neighbours' ports and kept by
// the application state.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "messaging/chat/frames_out.h"
#include "messaging/filing/early.h"
#include "messaging/filing/filing.h"
#include "messaging/filing/message_path.h"
#include "messaging/filing/taken_back.h"
#include "messaging/inbound.h"
#include "messaging/inbound_ports.h"
#include "messaging/outbox/outbox.h"
#include "messaging/ports.h"
#include "messaging/receive/app_io.h"
#include "messaging/receive/listening.h"
#include "messaging/receive/receive.h"

namespace velmo::messaging {

// What the application state shares with the pipeline.
struct MessagingShared {
  // Boot is running (listening waits for its start only then).
  std::function<bool()> booting;
  // The keys subscribed hidden, shared with the state's hidden-peer test (none: the pipeline's own).
  std::set<std::string>* hiddenListens = nullptr;
};

class Messaging {
 public:
  // Empty ports take their NotYet stand-ins; an empty io takes the real AppIo.
  Messaging(MessagingPorts ports, std::shared_ptr<AppIo> io, Outbox::EverydayDb everyday,
            MessagingShared shared = {});
  Messaging(const Messaging&) = delete;
  Messaging& operator=(const Messaging&) = delete;

  const MessagingPorts& ports() const { return ports_; }
  const InboundPorts& inboundPorts() const { return inbound_; }
  AppIo& io() { return *io_; }
  Outbox& outbox() { return outbox_; }
  FramesOut& frames() { return frames_; }
  OpenChats& openChats() { return openChats_; }
  ArrivalState& arrivals() { return arrivals_; }
  TakenBack& takenBack() { return takenBack_; }
  Filing& filing() { return filing_; }
  EarlyFrames& early() { return early_; }
  MessageFiling& messageFiling() { return messageFiling_; }
  Listening& listening() { return listening_; }
  Receive& receive() { return receive_; }
  // A chat screen's claim: the chat is on screen in the container of the
  // everyday database that serves now.
  void claimChat(std::string id);

 private:
  static MessagingPorts filled(MessagingPorts ports);
  static InboundPorts inboundOf(const MessagingPorts& ports);
  ReceivePorts receivePorts();
  MessagingPorts ports_;
  InboundPorts inbound_;
  std::shared_ptr<AppIo> io_;
  Outbox outbox_;
  FramesOut frames_;
  OpenChats openChats_;
  ArrivalState arrivals_;
  TakenBack takenBack_;
  Filing filing_;
  EarlyFrames early_;
  MessageFiling messageFiling_;
  Listening listening_;
  Receive receive_;
};

}  // namespace velmo::messaging
