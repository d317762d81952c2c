#pragma once
// The stand-in for a neighbour that is not built yet. A subsystem reaches its
// neighbours through ports (small interfaces); until the neighbour exists, the
// port is served by a NotYet implementation that derives from rt::NotYet as
// well. Each of its calls says so once (asked), answers a neutral value where
// the call decides nothing, and refuses where it decides safety: a gate, a
// block, a hold, a check of a peer or of a signature answers the closed value
// or fails with NotYetError.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmo::rt {

// The failure of a call whose neighbour is not built yet.
class NotYetError : public std::runtime_error {
 public:
  explicit NotYetError(const std::string& what) : std::runtime_error(what) {}
};

class NotYet {
 public:
  explicit NotYet(std::string port) : port_(std::move(port)) {}
  virtual ~NotYet() = default;
  NotYet(const NotYet&) = delete;
  NotYet& operator=(const NotYet&) = delete;

  // The port this implementation stands in for ("MediaFiles").
  const std::string& portName() const { return port_; }

 protected:
  // Notes that call was asked: one trace line "not yet: <port>.<call>" the
  // first time (per port and call, across the process). Any thread.
  void asked(std::string_view call) const;
  // asked, then the error to throw (or to fail a task with).
  NotYetError refused(std::string_view call) const;

 private:
  std::string port_;
};

// Whether a port implementation is a NotYet stand-in.
template <class Port>
bool isNotYet(const Port& port) {
  if constexpr (std::is_base_of_v<NotYet, Port>) {
    return true;
  } else {
    return dynamic_cast<const NotYet*>(&port) != nullptr;
  }
}

// A ports struct's helpers. An empty member takes its stand-in:
template <class Stand, class Port>
void fillEmpty(std::shared_ptr<Port>& member) {
  if (!member) member = std::make_shared<Stand>();
}
// Adds name to out when the member is empty (its stand-in) or a stand-in.
template <class Port>
void listIfNotYet(const std::shared_ptr<Port>& member, std::string name, std::vector<std::string>& out) {
  if (!member || isNotYet(*member)) out.push_back(std::move(name));
}

// Where the "not yet" lines go (the desktop start points it at the trace; none:
// nowhere). Any thread.
void setNotYetSink(std::function<void(const std::string&)> sink);
// Every "<port>.<call>" asked so far, in the order first asked (tests, the
// development start's listing).
std::vector<std::string> notYetAsked();
// Forgets what was asked (tests).
void resetNotYetAsked();

}  // namespace velmo::rt
