#pragma once
// The composition root: every layer's ports, with the real implementations
// that exist. The desktop start builds the process's root; the development
// start and the tests build their own. Layers made of objects (the application
// core) take their ports from it when they are made; layers made of free
// functions are bound once by bindRoot.
#include <string>
#include <vector>

#include "app/ports.h"

namespace velmo::app {

struct Root {
  AppPorts app;  // the application core (handed to its entry, held by AppState)
};

// Binds the ports of the layers made of free functions.
void bindRoot(Root& root);

// The names of the ports still at NotYet ("CaptureRules", ...), layer by layer.
std::vector<std::string> notYetPorts(const Root& root);

}  // namespace velmo::app
