#include "app/root.h"

namespace velmo::app {

void bindRoot(Root&) {
  // The application core takes its ports through its entry; the other layers
  // bind theirs here.
}

std::vector<std::string> notYetPorts(const Root& root) {
  std::vector<std::string> out;
  listNotYet(root.app, out);
  return out;
}

}  // namespace velmo::app
