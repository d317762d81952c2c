// The main of every test program: the calling thread is the interface thread.
#include <gtest/gtest.h>

#include "runtime/loop.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  velmo::rt::bindInterfaceThread();
  return RUN_ALL_TESTS();
}
