#pragma once
// The call paths into the core library. Direct calls run on the interface thread
// (quick reads only); every call that may wait on the network runs on a
// short-lived worker of its own, which looks the export up again by name, copies
// the arguments into native texts, takes the answer and releases the copies
// (zeroed first where the path carries secrets).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"

namespace velmo::engine {

// A missing export (the look-up error of the platform).
class LookupError : public std::runtime_error {
 public:
  explicit LookupError(const std::string& name);
};

// Looks an export up in the process library; throws LookupError when it is absent.
void* lookupExport(const char* name);
// The same in a given library handle.
void* lookupExportIn(void* library, const char* name);

// Calls an export of shape text(), text(text) .. text(text, text, text), by the
// number of texts, on a worker; when the limit passes first the answer is
// "error: " + what + " timeout".
rt::Task<std::string> coreCallOnWorker(std::string exportName, std::vector<std::string> texts, std::int64_t limitMs,
                                       std::string what = "registry");

// Calls an export of shape text(int32 identity, text) .. text(int32, text, text,
// text) on a worker; the argument copies are zeroed before release. No limit.
rt::Task<std::string> identityCallOnWorker(std::string exportName, std::int32_t ident, std::vector<std::string> texts);

// Calls a room export of shape text(text) .. text(text, text, text, text) on a
// worker; the argument copies are zeroed before release.
rt::Task<std::string> roomCallOnWorker(std::string exportName, std::vector<std::string> texts);

// One send of relay and onion traffic: relay frames go by WremNostrSend or
// WremNostrSendHidden (identity number, destination, payload), onion frames by
// WremSendTo (destination, payload).
struct SendRequest {
  std::string destination;
  std::string payload;
  bool hidden = false;
  std::int32_t ident = 0;
  bool relay = true;
};
rt::Task<std::string> sendOnWorker(SendRequest request);

// On a worker: WremNostrSendFirstContact(ident, destination, first-contact address, payload).
rt::Task<std::string> firstContactSendOnWorker(std::int32_t ident, std::string destination, std::string fcAddress,
                                               std::string payload);

// On a worker: WremNostrSubscribe, ...New, ...Hidden or ...HiddenNew.
rt::Task<std::string> subscribeOnWorker(std::int32_t ident, std::string key, bool fresh = false, bool hidden = false);

// On a worker: WremStartListener(folder).
rt::Task<std::string> startListenerOnWorker(std::string folder);

// Lets a running call go on; its result is ignored and its
// failure dropped without a report.
template <class T>
void background(rt::Task<T> call, const char* /*label*/) {
  if (!call.valid()) return;
  call.onDone([call] { (void)call.failed(); });
}

// Native argument copies: made with the C allocator right before a call and
// released right after it, zero-filled first when asked. Tests swap the
// allocator to watch every copy.
struct ArgAllocator {
  char* (*alloc)(std::size_t n) = nullptr;
  void (*release)(char* p) = nullptr;
};
void setArgAllocatorForTesting(ArgAllocator a);

struct FromViews {};

class NativeArgs {
 public:
  NativeArgs(const std::vector<std::string>& texts, bool zeroOnRelease);
  // Copies straight from the caller's buffers (secrets need no plain copy first).
  NativeArgs(FromViews, std::initializer_list<std::string_view> texts, bool zeroOnRelease);
  ~NativeArgs();
  NativeArgs(const NativeArgs&) = delete;
  NativeArgs& operator=(const NativeArgs&) = delete;
  const char* operator[](std::size_t i) const { return ptrs_[i]; }
  std::size_t size() const { return ptrs_.size(); }

 private:
  void add(std::string_view t);
  void releaseAll();
  std::vector<char*> ptrs_;
  std::vector<std::size_t> lens_;
  bool zero_;
};

}  // namespace velmo::engine
