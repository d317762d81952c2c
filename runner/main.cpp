// The desktop runner's entry.
#include <sys/prctl.h>

#include "runner/my_application.h"

int main(int argc, char** argv) {
  // No core file, and no other process of this user may attach or read memory.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  auto app = MyApplication::create();
  return app->run(argc, argv);
}
