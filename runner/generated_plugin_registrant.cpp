#include "runner/generated_plugin_registrant.h"

// The desktop answers each of these plug-in kinds inside the application itself
// (the file layer, the desktop vault, the desktop recorder); nothing needs a
// native registration on this host yet.
void register_plugins(GtkWidget* /*view*/) {}
