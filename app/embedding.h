#pragma once
// The application's side of the embedding: the host transport of the messenger,
// the content container, and the arguments of this start.
#include <string>
#include <vector>

#include "app/velmo_app.h"

// The window's content container, by name only: code that starts or reads the
// embedding does not draw, so it does not take in GTK.
typedef struct _GtkContainer GtkContainer;

namespace velmo::app {

struct Embedding {
  VelmoHost host{};
  GtkContainer* content = nullptr;
  std::vector<std::string> arguments;
};

// The running embedding, or nullptr before velmo_app_start and after stop.
Embedding* embedding();

// Shows the page that stands in until the application's screens exist.
void showPlaceholder(GtkContainer* content);

// The application's own start and stop in the embedding, set by the
// application core when it is part of the library; without them the start
// shows the placeholder page.
using EmbeddingHook = void (*)(Embedding&);
EmbeddingHook& startHook();
EmbeddingHook& stopHook();

}  // namespace velmo::app
