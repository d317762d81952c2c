#include "native/common/native_text.h"

#include <sodium.h>

#include <cstdlib>

namespace velmo::native {

char* textOut(std::string_view s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) return nullptr;
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

char* secretOut(std::string& s) {
  char* p = textOut(s);
  wipe(s);
  return p;
}

void wipe(void* p, std::size_t n) {
  if (p && n) sodium_memzero(p, n);
}

void releaseText(char* p) {
  if (!p) return;
  // Answers may hold keys or payloads: zero before the memory goes back.
  wipe(p, std::strlen(p));
  std::free(p);
}

}  // namespace velmo::native
