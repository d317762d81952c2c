// One core in a process of its own, driven over standard input: each line is an
// export name and its arguments separated by tabs (a number is written "#n");
// each answer comes back as one JSON string on standard output; two numbers
// call an export of two 32-bit numbers. The pair-code
// steps take their handle as a 64-bit number ("#n").
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    std::cerr << "peer: " << dlerror() << "\n";
    return 2;
  }
  auto release = reinterpret_cast<void (*)(char*)>(dlsym(lib, "WremFree"));
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      auto tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    void* sym = dlsym(lib, parts[0].c_str());
    std::string out;
    if (!sym) {
      out = "peer: no export " + parts[0];
    } else {
      std::vector<std::string> texts;
      bool numbered = parts.size() > 1 && !parts[1].empty() && parts[1][0] == '#';
      std::int32_t n = numbered ? std::stoi(parts[1].substr(1)) : 0;
      for (std::size_t i = numbered ? 2 : 1; i < parts.size(); ++i) texts.push_back(parts[i]);
      char* r = nullptr;
      using S = const char*;
      if (parts[0] == "WremTorPaused" || parts[0] == "WremFirstContactRelays") {
        out = std::to_string(reinterpret_cast<std::int32_t (*)()>(sym)());
      } else if (parts[0] == "WremPairStep" || parts[0] == "WremPairCancel") {
        std::int64_t h = parts.size() > 1 && !parts[1].empty() && parts[1][0] == '#' ? std::stoll(parts[1].substr(1)) : 0;
        r = reinterpret_cast<char* (*)(std::int64_t)>(sym)(h);
        out = r ? r : "";
        if (r) release(r);
      } else {
        if (numbered && texts.size() == 1 && !texts[0].empty() && texts[0][0] == '#') {
          // Two numbers: (int32, int32).
          r = reinterpret_cast<char* (*)(std::int32_t, std::int32_t)>(sym)(n, std::stoi(texts[0].substr(1)));
        } else if (numbered) {
          switch (texts.size()) {
            case 0: r = reinterpret_cast<char* (*)(std::int32_t)>(sym)(n); break;
            case 1: r = reinterpret_cast<char* (*)(std::int32_t, S)>(sym)(n, texts[0].c_str()); break;
            case 2: r = reinterpret_cast<char* (*)(std::int32_t, S, S)>(sym)(n, texts[0].c_str(), texts[1].c_str()); break;
            default:
              r = reinterpret_cast<char* (*)(std::int32_t, S, S, S)>(sym)(n, texts[0].c_str(), texts[1].c_str(),
                                                                          texts[2].c_str());
          }
        } else {
          switch (texts.size()) {
            case 0: r = reinterpret_cast<char* (*)()>(sym)(); break;
            case 1: r = reinterpret_cast<char* (*)(S)>(sym)(texts[0].c_str()); break;
            case 2: r = reinterpret_cast<char* (*)(S, S)>(sym)(texts[0].c_str(), texts[1].c_str()); break;
            default:
              r = reinterpret_cast<char* (*)(S, S, S)>(sym)(texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
          }
        }
        out = r ? r : "";
        if (r) release(r);
      }
    }
    std::cout << nlohmann::json(out).dump() << std::endl;
  }
  // Stop Tor before going, so nothing outlives the peer.
  if (void* stop = dlsym(lib, "WremTorStop")) {
    char* r = reinterpret_cast<char* (*)()>(stop)();
    if (r) release(r);
  }
  std::fflush(stdout);
  std::_Exit(0);
}
