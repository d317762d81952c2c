#pragma once
// The hand-over of native texts: every text the core library returns is taken
// here exactly once, copied out and released through the library (zeroed first
// when it carries a secret). Secret arguments that the application allocates for
// a core call are zeroed before they are freed.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/secure.h"

namespace velmo {

// A state error of the hand-over ("engine string at a bad address").
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The library handle of the running process: the core library's functions (and
// the C library's) are looked up here by name.
void* wremLibrary();

using EngineFree = void (*)(char*);
// The core library's WremFree in the given library, or the C library's free when
// the library has no such symbol.
EngineFree lookupEngineFree(const std::function<void*()>& library);

// Takes a core result: "" for null; refuses addresses below 65536.
std::string engineTake(const char* p);
// As engineTake, for results that hold a secret: the native bytes are zeroed
// before release, also when the text does not decode.
rt::SecureString engineTakeSecret(const char* p);
// A key given as 64 lower-case hex digits: its 32 bytes, or none.
std::optional<rt::SecureBytes> engineTakeSecretKey(const char* p);
// Takes a text of another library, released through its own release function.
rt::SecureString nativeTakeSecret(const char* p, const std::function<void(char*)>& release);

// Overwrites a native text's bytes (up to the NUL) with zeros.
void zeroNative(char* p);
// Zeroes and frees a secret argument that was made with secretArg (or malloc).
void freeSecret(char* p);
// A C-allocated copy of a secret argument, to be released with freeSecret.
char* secretArg(std::string_view s);

// Tests replace the process library with a library of their own (nullptr goes
// back to the process). Every thread looks the release function up again.
void setWremLibraryForTesting(void* handle);

}  // namespace velmo
