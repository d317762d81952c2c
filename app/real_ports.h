#pragma once
// The real implementations of the application core's ports whose subsystems
// exist: the core library's identity, status and network calls, the database
// core's rows and session, the data layer's flags, the desktop's trace, folders,
// window and launch link, and the file layer's shredding.
#include <memory>
#include <string>

#include "app/ports.h"

namespace velmo::app {

// The platform of a window embedded through the C entry point: the desktop's
// trace and folders, the window's content container, the GTK clipboard and the
// vault layer's shredder. The desktop start runs its roots in its own window
// host (a class of its own over this one).
class EmbeddedPlatform : public Platform {
 public:
  EmbeddedPlatform();
  void trace(const std::string& line) override;
  std::optional<std::string> traceFolder() override;
  rt::Task<std::string> documentsDir() override;
  rt::Task<std::string> temporaryDir() override;
  bool hasWindow() override;
  void runRoot(ui::El root) override;
  void setClipboard(const std::string& text) override;
  rt::Task<void> shredFile(std::string path) override;
};

// Fills the ports whose real implementations exist: the embedded platform, the
// core library, the database core, the launch tidying's rows,
// the data layer's flags and the desktop's links. With network off the core
// library's network stays at NotYet (a development run without a network).
void addRealPorts(AppPorts& ports, bool network = true);

// The temporary folder the platform answers.
void setTemporaryDirectory(std::string dir);

}  // namespace velmo::app
