#pragma once
// The composition root: every layer's ports, with the real implementations
// that exist. The desktop start builds the process's root; the development
// start and the tests build their own. Layers made of objects (the application
// core, the vault's part of the state) take their ports from it when they are
// made; layers made of free functions (data, engine, Signal) are bound once by
// bindRoot.
#include <string>
#include <vector>

#include "app/db/ports.h"
#include "app/ports.h"
#include "engine/ports.h"
#include "messaging/ports.h"
#include "signal/ports.h"
#include "vault/ports.h"

namespace velmo::app {

struct Root {
  AppPorts app;          // the application core (handed to its entry, held by AppState)
  db::DataPorts data;    // the data layer's neighbours
  engine::EnginePorts engine;
  signal::SignalPorts signal;
  vault::VaultPorts vault;  // the vault's part of the state
  vault::WipePorts wipe;    // the panic wipe
  messaging::MessagingPorts messaging;  // the messaging pipeline (held by AppState)
};

// Fills root with every real implementation that exists; with network off the
// core's listener, relays and Tor control stay at NotYet (a run without a
// network).
void addRealRoot(Root& root, bool network = true);

// Binds the ports of the layers made of free functions.
void bindRoot(Root& root);

// The names of the ports still at NotYet ("CaptureRules", "data.media",
// "vault.lists", ...), layer by layer.
std::vector<std::string> notYetPorts(const Root& root);

}  // namespace velmo::app
