#pragma once
// Test kit for the native libraries: opens a built library by file name from the
// program's "lib" folder and calls its exports by name, taking every answer
// through the library's own release function exactly once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::testkit {

// The folder holding the built native libraries (set by CTest as VELMO_OUT).
inline std::string libDir() {
  const char* out = std::getenv("VELMO_OUT");
  return std::string(out ? out : ".") + "/lib";
}
inline std::string testLibDir() {
  const char* d = std::getenv("VELMO_TEST_LIBS");
  return d ? d : ".";
}

class NativeLibrary {
 public:
  explicit NativeLibrary(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL) {
    handle_ = dlopen(path.c_str(), flags);
    if (!handle_) throw std::runtime_error(std::string("cannot open ") + path + ": " + dlerror());
  }
  ~NativeLibrary() {
    if (handle_) dlclose(handle_);
  }
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  void* handle() const { return handle_; }
  bool has(const char* name) const { return dlsym(handle_, name) != nullptr; }
  template <class Fn>
  Fn* fn(const char* name) const {
    void* s = dlsym(handle_, name);
    if (!s) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Fn*>(s);
  }

  // Calls a text export of libwrem and takes its answer (released with WremFree).
  template <class... Args>
  std::string wremText(const char* name, Args... args) const {
    using Fn = char*(Args...);
    char* p = fn<Fn>(name)(args...);
    std::string out = p ? std::string(p) : std::string();
    fn<void(char*)>("WremFree")(p);
    return out;
  }

 private:
  void* handle_ = nullptr;
};

// Frames fields as length-prefixed byte strings (the Signal library's convention).
inline std::vector<std::uint8_t> frameFields(const std::vector<std::vector<std::uint8_t>>& fields) {
  std::vector<std::uint8_t> out;
  for (const auto& f : fields) {
    const auto n = static_cast<std::uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Calls a vs_ operation and unframes its result; the status goes to *status.
inline std::vector<std::vector<std::uint8_t>> vsCall(const NativeLibrary& lib, const char* name,
                                                      const std::vector<std::vector<std::uint8_t>>& fields,
                                                      int* status) {
  using Op = std::int32_t(const std::uint8_t*, std::size_t, std::uint8_t**, std::size_t*);
  auto req = frameFields(fields);
  std::uint8_t* out = nullptr;
  std::size_t outLen = 0;
  *status = lib.fn<Op>(name)(req.empty() ? nullptr : req.data(), req.size(), &out, &outLen);
  std::vector<std::vector<std::uint8_t>> res;
  std::size_t pos = 0;
  while (out && pos + 4 <= outLen) {
    std::uint32_t n = out[pos] | out[pos + 1] << 8 | out[pos + 2] << 16 | static_cast<std::uint32_t>(out[pos + 3]) << 24;
    pos += 4;
    if (n > outLen - pos) break;
    res.emplace_back(out + pos, out + pos + n);
    pos += n;
  }
  lib.fn<void(std::uint8_t*, std::size_t)>("vs_free")(out, outLen);
  return res;
}

}  // namespace velmo::testkit
