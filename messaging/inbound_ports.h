#pragma once
// The receiving side's own neighbours, gathered: filing's, the message path's
// and listening's ports. Empty members take their stand-ins; the common ones
// (the application core, the containers, the own devices) come from the
// pipeline's ports when left empty.
#include <string>
#include <vector>

#include "messaging/filing/filing_ports.h"
#include "messaging/filing/message_ports.h"
#include "messaging/ports.h"
#include "messaging/receive/listen_ports.h"
#include "messaging/receive/receive_ports.h"

namespace velmo::messaging {

struct InboundPorts {
  FilingPorts filing;
  MessageFilingPorts message;
  ListenPorts listen;
  ReceivePorts receive;
};

// Fills the common members from the pipeline's ports, then every empty member
// with its stand-in.
void fillNotYet(InboundPorts& ports, const MessagingPorts& common);
void listNotYet(const InboundPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::messaging
