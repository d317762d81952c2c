#include "engine/voice_calls.h"

#include "engine/ffi_paths.h"
#include "runtime/native_text.h"

namespace velmo::engine {

std::string voiceOggCall(const std::string& source, const std::string& destination) {
  using Fn = char* (*)(const char*, const char*);
  auto fn = reinterpret_cast<Fn>(lookupExport("WremVoiceOgg"));
  NativeArgs a({source, destination}, false);
  return engineTake(fn(a[0], a[1]));
}

void voiceStopCall(const std::string& destination) {
  using Fn = void (*)(const char*);
  auto fn = reinterpret_cast<Fn>(lookupExport("WremVoiceStop"));
  NativeArgs a({destination}, false);
  fn(a[0]);
}

std::string voicePeaksCall(const std::string& path, std::int32_t count) {
  using Fn = char* (*)(const char*, std::int32_t);
  auto fn = reinterpret_cast<Fn>(lookupExport("WremVoicePeaks"));
  NativeArgs a({path}, false);
  return engineTake(fn(a[0], count));
}

}  // namespace velmo::engine
