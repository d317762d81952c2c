#pragma once
// The application's side of the embedding: the host transport of the messenger,
// the content container, and the arguments of this start.
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/velmo_app.h"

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

}  // namespace velmo::app
