#pragma once
// Pair codes: two devices near each other exchange their invites under an
// eight-digit code. The code's first two digits name the rendezvous lane on the
// relays; all eight key a password-authenticated exchange (SPAKE2 over
// ristretto255, keys in identity_keys.h), so a relay that carries the frames
// learns nothing and a wrong code can only be tried against the live sharer,
// which counts every wrong try and ends the run after kPairTries.
//
// Frames (relay frames of the core's own lanes, JSON content):
//   on the rendezvous lane of the prefix, the sharer's offer
//     {"v":1,"s":share id,"X":hex,"n":wrong tries,"e":end (s),"q":version,"d":ended}
//   on the run lane of a share id
//     {"k":"join","j":join id,"Y":hex,"c":hex,"e":sealed invite}   joiner
//     {"k":"no","j":join id,"n":wrong tries}                        sharer
//     {"k":"ok","j":join id,"c":hex,"e":sealed invite}              sharer
//     {"k":"ack","j":join id,"c":hex}                               joiner
// "c" are HMAC-SHA256 confirmations under the confirm keys of the exchange
// over "join"/"share"/"ack" || share id || join id; sealed invites are base64
// of nonce || secretbox under the seal keys.
//
// Answers (exports of wrem_net.h): share "ok <handle> DD DDD DDD" or
// "error: unreached"; join "ok <handle>" or "error: old", "error: code",
// "error: tries", "error: unreached"; step "done <base64>", "finishing",
// "wait <n>", "look", "unreached", "error: tries", "error: expired",
// "error: unanswered"; cancel "ok".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/wrem/net/nostr_event.h"

namespace velmo::wrem::net {

constexpr int kPairTries = 3;
constexpr std::int64_t kPairLifeMs = 600000;
constexpr std::int64_t kPairAnswerMs = 60000;

struct PairEnv {
  std::function<std::string(const std::string& tag, const SchnorrKey& author, const std::string& content)> publish;
  std::function<void(const std::string& subId, const std::string& tag, std::int64_t sinceSeconds,
                     std::function<void(const NostrEvent&)> fn)>
      listen;
  std::function<void(const std::string& subId)> drop;
  std::function<int()> relaysUp;
  std::function<std::int64_t()> nowMs;
  // Waits (between looks at the lanes); tests make it instant.
  std::function<void(int ms)> sleep;
};

// The exchange's arithmetic, for tests of both sides on their own.
struct PairKeys {
  std::array<unsigned char, 32> confirmShare{}, confirmJoin{}, sealShare{}, sealJoin{};
  ~PairKeys();
};
std::array<unsigned char, 32> pairScalarOfCode(const std::string& digits);
// A fresh secret scalar and its message (X for the sharer, Y for the joiner).
void pairMessage(bool sharer, const std::string& digits, std::array<unsigned char, 32>& secret,
                 std::array<unsigned char, 32>& message);
// The keys from the own secret, the own and the other message; none when the
// other message is not a point.
std::optional<PairKeys> pairKeysOf(bool sharer, const std::string& digits, const std::array<unsigned char, 32>& secret,
                                   const std::array<unsigned char, 32>& x, const std::array<unsigned char, 32>& y);
std::string pairMeetTag(const std::string& prefix);
std::string pairRunTag(const std::string& shareId);

class PairService {
 public:
  explicit PairService(PairEnv env);
  std::string share(const std::string& inviteB64);
  std::string join(const std::string& code, const std::string& inviteB64);
  std::string step(std::int64_t handle);
  std::string cancel(std::int64_t handle);
  std::string decoyLook(const std::string& prefix);

 private:
  struct Run;
  std::string stepShare(Run& r);
  std::string stepJoin(Run& r);
  void inbox(std::int64_t handle, const NostrEvent& e, bool meet);
  std::int64_t newHandle();

  PairEnv env_;
  std::mutex mu_;
  std::map<std::int64_t, std::shared_ptr<Run>> runs_;
  std::int64_t next_ = 0;
};

}  // namespace velmo::wrem::net
