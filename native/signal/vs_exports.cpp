// The library's frame exports: version, release and the build report.
#include <sodium.h>

#include <cstdlib>

#include "native/signal/vs.h"
#include "native/signal/vs_build.h"
#include "native/signal/vs_frame.h"

extern "C" {

uint32_t vs_abi_version(void) { return VELMO_SIGNAL_ABI; }

void vs_free(uint8_t* p, size_t len) {
  if (!p) return;
  if (len) sodium_memzero(p, len);
  std::free(p);
}

int32_t vs_build_info(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len) {
  return velmo::vs::serve(req, req_len, out, out_len, [](const velmo::vs::Fields&) {
    return velmo::vs::Fields{velmo::vs::fieldText(VELMO_SIGNAL_SOURCE_PROTOCOL),
                             velmo::vs::fieldText(VELMO_SIGNAL_SOURCE_SPQR)};
  });
}

}
