#pragma once
// Finds every place in this process's writable anonymous memory (the heap,
// the sanitizer's heap and its quarantine of freed blocks, the guarded secret
// allocations) that holds a given byte string. Secret-field tests type a
// marker and ask where it still lies. Memory is read through /proc/self/mem,
// so unmapped, guarded or poisoned pages neither fault nor trip the sanitizer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::memscan {

inline std::vector<std::uintptr_t> find(std::string_view needle) {
  std::vector<std::uintptr_t> out;
  if (needle.empty()) return out;
  const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::ifstream maps("/proc/self/maps");
  const std::size_t step = std::size_t(1) << 20;
  // One buffer for every read, never moved: what it held is not left behind in freed blocks.
  std::vector<char> chunk;
  chunk.reserve(step + needle.size());
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms, offset, dev, inode, path;
    in >> range >> perms >> offset >> dev >> inode;
    std::getline(in, path);
    path.erase(0, path.find_first_not_of(' '));
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    // Anonymous memory and the heap; not files, stacks or the kernel's pages.
    if (!path.empty() && path != "[heap]") continue;
    const auto dash = range.find('-');
    const std::uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The sanitizer's shadow and reserved spaces are huge and hold no data.
    if (hi - lo > (std::uintptr_t(512) << 20)) continue;
    for (std::uintptr_t at = lo; at < hi; at += step) {
      // Each read overlaps the last by the needle's length, so nothing is missed at a border.
      const std::uintptr_t from = at == lo ? at : at - (needle.size() - 1);
      const std::size_t want = std::size_t(std::min<std::uintptr_t>(hi, at + step) - from);
      chunk.resize(want);
      const ssize_t got = ::pread(fd, chunk.data(), want, off_t(from));
      if (got <= 0) continue;
      auto b = chunk.begin(), e = chunk.begin() + got;
      for (auto it = std::search(b, e, needle.begin(), needle.end()); it != e;
           it = std::search(it + 1, e, needle.begin(), needle.end())) {
        const std::uintptr_t where = from + std::uintptr_t(it - b);
        if (out.empty() || out.back() != where) out.push_back(where);
      }
    }
  }
  ::close(fd);
  // The scan's own buffer holds what it read, and the needle is where the caller keeps it: not copies.
  const auto self = reinterpret_cast<std::uintptr_t>(chunk.data());
  const auto asked = reinterpret_cast<std::uintptr_t>(needle.data());
  std::erase_if(out, [&](std::uintptr_t a) { return (a >= self && a < self + chunk.capacity()) || a == asked; });
  return out;
}

// The places holding `needle` outside [keep, keep + n).
inline std::vector<std::uintptr_t> copiesBesides(std::string_view needle, const void* keep, std::size_t n) {
  auto all = find(needle);
  const auto k = reinterpret_cast<std::uintptr_t>(keep);
  std::erase_if(all, [&](std::uintptr_t a) { return a >= k && a < k + n; });
  return all;
}

}  // namespace velmo::memscan
