#pragma once
// The accessible tree of the running program as a screen reader reads it over
// AT-SPI (atspi_dump.py beside this file), not through the program's control
// socket: every object with its role, name, description, states, attributes,
// actions and extents, and the places of objects relative to each other. The
// program has to be started with its AT-SPI bridge (readableStart).
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/window_driver.h"

namespace velmo::testing::atspi {

struct Node {
  int index = 0, parent = -1, depth = 0;
  std::string role, name, description, text;
  std::vector<std::string> states, actions;
  std::map<std::string, std::string> attributes;
  int x = 0, y = 0, w = 0, h = 0;
  bool has(const std::string& state) const {
    for (const auto& s : states)
      if (s == state) return true;
    return false;
  }
  bool clickable() const {
    for (const auto& a : actions)
      if (a == "click" || a == "press" || a == "activate") return true;
    return false;
  }
  int midX() const { return x + w / 2; }
  int midY() const { return y + h / 2; }
};

struct Tree {
  int status = -1;  // the reader's exit status: 0 when every name asked for was read
  std::vector<Node> nodes;

  std::vector<const Node*> named(const std::string& name, const std::string& role = "") const {
    std::vector<const Node*> out;
    for (const auto& n : nodes)
      if (n.name == name && (role.empty() || n.role == role)) out.push_back(&n);
    return out;
  }
  // Objects whose name starts with the text.
  std::vector<const Node*> starting(const std::string& prefix, const std::string& role = "") const {
    std::vector<const Node*> out;
    for (const auto& n : nodes)
      if (n.name.rfind(prefix, 0) == 0 && (role.empty() || n.role == role)) out.push_back(&n);
    return out;
  }
  std::vector<const Node*> children(const Node& of) const {
    std::vector<const Node*> out;
    for (const auto& n : nodes)
      if (n.parent == of.index) out.push_back(&n);
    return out;
  }
  // Every object below one, at any depth.
  std::vector<const Node*> below(const Node& of) const {
    std::vector<const Node*> out;
    for (std::size_t i = std::size_t(of.index) + 1; i < nodes.size() && nodes[i].depth > of.depth; ++i)
      out.push_back(&nodes[i]);
    return out;
  }
  // Everything read, one object a line, for failure messages.
  std::string text() const {
    std::string out;
    for (const auto& n : nodes) {
      out += std::string(std::size_t(n.depth) * 2, ' ') + "[" + n.role + "] \"" + n.name + "\"";
      if (!n.description.empty()) out += " (" + n.description + ")";
      out += " @" + std::to_string(n.x) + "," + std::to_string(n.y) + " " + std::to_string(n.w) + "x" +
             std::to_string(n.h) + "\n";
    }
    return out;
  }
};

// The program's options with its AT-SPI bridge on (GTK loads it unless told not to).
inline WindowDriver::Options readable(WindowDriver::Options o) {
  o.env["NO_AT_BRIDGE"] = "0";
  return o;
}

// Reads the tree once every one of the names is read somewhere in it (and has come to rest).
// A program on a session bus of its own is read through that bus (its address).
inline Tree read(const WindowDriver& app, const std::vector<std::string>& names, int limitSeconds = 60,
                 const std::string& sessionBus = "") {
  Tree t;
  const char* src = std::getenv("VELMO_SOURCE");
  if (!src) return t;
  std::string cmd = "timeout " + std::to_string(limitSeconds + 30) + " /usr/bin/python3 '" + std::string(src) +
                    "/tests/runner/atspi_dump.py' " + std::to_string(app.pid()) + " " + std::to_string(limitSeconds);
  if (!sessionBus.empty()) cmd = "DBUS_SESSION_BUS_ADDRESS='" + sessionBus + "' " + cmd;
  for (const auto& n : names) {
    std::string quoted = "'";
    for (char c : n) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " " + quoted + "'";
  }
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return t;
  std::string out;
  char buf[65536];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  const int rc = ::pclose(p);
  t.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
  const auto j = nlohmann::json::parse(out, nullptr, false);
  if (!j.is_array()) {
    t.status = t.status ? t.status : 4;
    return t;
  }
  for (std::size_t i = 0; i < j.size(); ++i) {
    const auto& o = j[i];
    Node n;
    n.index = int(i);
    n.parent = o.value("parent", -1);
    n.depth = o.value("depth", 0);
    n.role = o.value("role", "");
    n.name = o.value("name", "");
    n.description = o.value("description", "");
    n.text = o.value("text", "");
    n.states = o.value("states", std::vector<std::string>{});
    n.actions = o.value("actions", std::vector<std::string>{});
    n.attributes = o.value("attributes", std::map<std::string, std::string>{});
    n.x = o.value("x", 0);
    n.y = o.value("y", 0);
    n.w = o.value("w", 0);
    n.h = o.value("h", 0);
    t.nodes.push_back(std::move(n));
  }
  return t;
}

}  // namespace velmo::testing::atspi
