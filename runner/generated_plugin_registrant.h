#pragma once
// Registers the platform plug-ins with the application view, in their order:
// drop target, file selector, secure storage, window tools, audio recording,
// URL launcher.
#include <gtk/gtk.h>

void register_plugins(GtkWidget* view);
