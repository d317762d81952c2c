#pragma once
// How our native libraries answer: every result is a NUL-terminated UTF-8 text
// allocated with malloc, owned by the caller until it hands it back to the
// library's release export. Answers are "ok", a text that begins "error", or JSON.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmo::native {

// A malloc'd copy of the text (never null; an out-of-memory answer is null).
char* textOut(std::string_view s);
inline char* ok() { return textOut("ok"); }
inline char* error(std::string_view what) { return textOut(std::string("error: ").append(what)); }
// Copies a secret into an answer and zeroes the source.
char* secretOut(std::string& s);

// Reads an argument text; null counts as empty.
inline std::string_view arg(const char* p) { return p ? std::string_view(p, std::strlen(p)) : std::string_view(); }

// Zeroes and frees a text this library handed out.
void releaseText(char* p);

// Overwrites memory in a way the compiler keeps.
void wipe(void* p, std::size_t n);
inline void wipe(std::string& s) {
  wipe(s.data(), s.size());
  s.clear();
}

// Runs fn and turns any escaping exception into an "error: ..." answer, so that no
// exception ever crosses the C boundary.
template <class F>
char* guarded(F&& fn) noexcept {
  try {
    return fn();
  } catch (const std::exception& e) {
    return error(e.what());
  } catch (...) {
    return error("internal");
  }
}

}  // namespace velmo::native
