// The slice sender: the tables, the slice reader, the outer step, the send and
// its workers.
#include "media/slice_send.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>

#include "media/transfer_progress.h"
#include "meta/image_strip.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/files.h"

namespace velmo::media {

namespace {

std::int64_t sendNow() { return rt::appClock().nowMs(); }

struct SliceTables {
  std::set<std::string> inflight;
  std::set<std::string> cancelled;
  // Cancelled ids whose row went while their send was still in flight.
  std::set<std::string> settledInFlight;
  rt::Notifier sendsTick;
  std::map<std::string, std::set<std::int64_t>> done;
  std::map<std::string, std::int64_t> doneAt;
  std::map<std::string, std::vector<rt::Completer<void>>> freeWaiters;
};

SliceTables& sliceTables() {
  static auto* t = new SliceTables();
  return *t;
}

// The state of one running send, shared by its workers.
struct SendRun {
  ChunkedSend s;
  SliceSendPorts* ports = nullptr;
  std::int64_t count = 0;
  std::int64_t nextFresh = 0;
  std::deque<std::int64_t> retries;
  std::map<std::int64_t, int> passes;
  std::set<std::int64_t>* doneSet = nullptr;  // the shared set of a full send
  std::set<std::int64_t> onlyDone;            // the done set of a send of `only`
  std::optional<std::string> error;
  bool parked = false;
  bool heldQuiet = false;
  bool blocked = false;
  bool onionGaveUp = false;
  bool finished = false;
  int idleTicks = 0;
  std::optional<bool> pairReads;
  std::optional<std::string> xpub;
  bool quiet = false;
  bool progressShown = false;
  std::optional<std::string> dropWire;
  std::int64_t writtenAt = 0;
  std::optional<std::int64_t> powNonce;
  rt::Completer<void> over;
  int liveWorkers = 0;
  // One open file for the whole send; each slice is a ranged read of it.
  std::unique_ptr<SliceReader> reader;

  std::set<std::int64_t>& done() { return doneSet ? *doneSet : onlyDone; }
  bool full() const { return !s.only.has_value(); }
  void note(const std::string& line) { ports->note(line); }
};

std::optional<std::int64_t> takeChunk(SendRun& r) {
  if (!r.retries.empty()) {
    const std::int64_t i = r.retries.front();
    r.retries.pop_front();
    return i;
  }
  auto& done = r.done();
  while (r.nextFresh < r.count && done.count(r.nextFresh)) ++r.nextFresh;
  if (r.nextFresh >= r.count) return std::nullopt;
  return r.nextFresh++;
}

SliceEnvelope envelopeFor(const SendRun& r, std::int64_t index, const std::string& data) {
  SliceEnvelope e;
  e.caption = r.s.caption;
  e.writtenAt = r.writtenAt;
  e.uid = r.s.mediaId;
  if (r.dropWire) {
    e.dropWire = r.dropWire;
  } else if (r.s.fileName) {
    e.fileB64 = data;
  } else {
    e.imageB64 = data;
  }
  e.fileName = r.s.fileName;
  e.voice = r.s.voice;
  e.voiceDisguised = r.s.voiceDisguised;
  if (r.count > 1) {
    e.mediaId = r.s.mediaId;
    e.index = index;
    e.count = r.count;
    e.canResend = true;
  }
  if (r.s.burnSecs && *r.s.burnSecs > 0) e.burnSecs = r.s.burnSecs;
  e.secure = r.s.secure;
  e.replyTo = r.s.replyTo;
  e.album = r.s.album;
  e.gif = r.quiet;
  if (r.powNonce) {
    e.powNonce = r.powNonce;
    e.powBits = 20;
  }
  return e;
}

// One delivery attempt: the landing route, or none with the last answer set.
Task<std::optional<std::string>> deliverOnce(std::shared_ptr<SendRun> run, std::string cipher, int ident,
                                             std::int64_t index, std::string* last, bool* parkedNow) {
  SendRun& r = *run;
  SliceSendPorts& p = *r.ports;
  if (!r.s.backPaired && !r.s.onion.empty() && !r.onionGaveUp) {
    const std::string answer = co_await p.sendOnion(r.s.onion, cipher);
    if (answer == "ok") {
      co_return std::string("onion");
    }
    r.onionGaveUp = true;
    r.note("media onion gave up for this send: " + answer);
    *last = answer;
  }
  if (!r.xpub) {
    if (!r.s.xpub.empty()) {
      r.xpub = r.s.xpub;
    } else {
      r.xpub = co_await p.peerXPub(r.s.peer);
    }
  }
  const std::string key = *r.xpub;
  std::string address;
  if (!r.s.backPaired) address = co_await p.firstContactAddress(r.s.peer);
  if (!key.empty() && !address.empty()) {
    const std::string answer = co_await p.sendFirstContact(ident, key, address, cipher);
    if (answer == "ok") co_return std::string("first-contact");
    *last = answer;
    co_return std::nullopt;
  }
  if (!key.empty()) {
    const std::string answer = co_await p.sendRelay(ident, key, cipher);
    if (answer != "ok") {
      *last = answer;
      co_return std::nullopt;
    }
    if (!r.s.backPaired) {
      if (!r.pairReads) r.pairReads = co_await p.pairRead(r.s.peer);
      if (!*r.pairReads) {
        r.note("media chunk " + std::to_string(index) + "/" + std::to_string(r.count) +
               " parked at the pair address");
        r.parked = true;
        *parkedNow = true;
        co_return std::nullopt;
      }
    }
    co_return std::string("relay");
  }
  co_return std::nullopt;
}

// Whether the first-contact copy of an onion delivery goes too (the peer has
// an address and its key is known): sent in the background, a failure noted.
Task<void> firstContactCopy(std::shared_ptr<SendRun> run, std::string cipher, int ident) {
  SendRun& r = *run;
  try {
    const std::string address = co_await r.ports->firstContactAddress(r.s.peer);
    std::string key = r.s.xpub;
    if (key.empty() && r.xpub) key = *r.xpub;
    if (address.empty() || key.empty()) co_return;
    const std::string answer = co_await r.ports->sendFirstContact(ident, key, address, cipher);
    if (answer != "ok") r.note("media first-contact copy did not go: " + answer);
  } catch (const std::exception& e) {
    r.note(std::string("media first-contact copy did not go: ") + e.what());
  }
}

void workerEnded(SendRun& r) {
  if (--r.liveWorkers <= 0) r.over.complete();
}

Task<void> sliceWorker(std::shared_ptr<SendRun> run) {
  SendRun& r = *run;
  SliceSendPorts& p = *r.ports;
  try {
    while (!r.error && !r.parked && !r.blocked) {
      if (mediaCancelled(r.s.mediaId)) {
        r.error = "cancelled";
        break;
      }
      if (p.everydayHeld()) {
        r.parked = true;
        r.heldQuiet = true;
        break;
      }
      const bool blockedSomewhere = co_await p.blockedAnywhere(r.s.peer);
      if (r.finished) break;
      if (blockedSomewhere) {
        const bool here = r.s.blocked ? co_await r.s.blocked() : true;
        if (here) {
          r.blocked = true;
        } else {
          r.parked = true;
        }
        break;
      }
      std::optional<std::int64_t> taken = takeChunk(r);
      if (!taken) break;
      const std::int64_t index = *taken;
      std::string data;
      if (!r.dropWire) {
        try {
          data = r.reader->slice(index);
        } catch (...) {
          r.error = "error: read";
          break;
        }
      }
      const std::int64_t startedAt = sendNow();
      const std::string envelope = p.wrap(envelopeFor(r, index, data));
      bool landed = false;
      std::string route;
      SliceSealed sealed;
      bool sealedOk = false;
      try {
        sealed = co_await p.seal(r.s.peer, envelope);
        sealedOk = true;
      } catch (const SealRefused& e) {
        switch (e.fault) {
          case SealFault::deviceSent:
            landed = true;
            route = "device";
            break;
          case SealFault::deviceCannotReach:
            r.error = "error: not from this device";
            break;
          case SealFault::keyHeld:
            r.parked = true;
            break;
          case SealFault::devKey:
            r.error = "error: dev key";
            break;
          case SealFault::other:
            r.error = "error: encrypt";
            break;
        }
      } catch (...) {
        r.error = "error: encrypt";
      }
      if (!landed && !sealedOk) {
        if (!r.error && !r.parked) r.error = "error: encrypt";
        break;
      }
      std::string last = "error: no transport";
      bool parkedNow = false;
      if (sealedOk) {
        for (int attempt = 0; attempt < 3 && !landed && !parkedNow; ++attempt) {
          if (r.finished) break;
          std::optional<std::string> via;
          try {
            via = co_await deliverOnce(run, sealed.cipher, sealed.ident, index, &last, &parkedNow);
          } catch (const std::exception& e) {
            last = std::string("error: ") + e.what();
          }
          if (via) {
            landed = true;
            route = *via;
            if (route == "onion") rt::detach(firstContactCopy(run, sealed.cipher, sealed.ident), "media fc copy");
          } else if (!parkedNow) {
            co_await rt::sleepMs(600);
          }
        }
      }
      if (parkedNow) break;
      if (!landed && r.finished) break;
      if (landed) {
        // What lands after the send ended does not count (the shared done set
        // may be gone by then).
        if (!r.finished) {
          r.done().insert(index);
          r.idleTicks = 0;
          if (r.full()) chunkDoneAt()[r.s.mediaId] = sendNow();
          r.note("media chunk " + std::to_string(index) + "/" + std::to_string(r.count) + " via " + route + " in " +
                 std::to_string(sendNow() - startedAt) + "ms");
          if (r.progressShown) {
            mediaProgressUpdate(r.s.mediaId,
                                static_cast<double>(r.done().size()) / static_cast<double>(r.count));
          }
        }
        continue;
      }
      const int pass = ++r.passes[index];
      r.note("media chunk " + std::to_string(index) + "/" + std::to_string(r.count) + " failed after " +
             std::to_string(sendNow() - startedAt) + "ms, pass " + std::to_string(pass) + ": " + last);
      if (pass < 4) {
        r.retries.push_back(index);
        co_await rt::sleepMs(pass * 2'000);
        continue;
      }
      if (!r.error) r.error = last;
      break;
    }
  } catch (...) {
    if (!r.error) r.error = "error: encrypt";
  }
  workerEnded(r);
}

bool endsWithGif(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".gif";
}

Task<std::string> runSend(SliceSendPorts& ports, ChunkedSend s) {
  auto run = std::make_shared<SendRun>();
  SendRun& r = *run;
  r.ports = &ports;
  r.s = std::move(s);
  const std::string id = r.s.mediaId;

  // 1. Tor.
  std::int64_t waited = 0;
  while (ports.routePrivate() && !ports.torOn() && waited < 300'000) {
    if (mediaCancelled(id)) co_return "cancelled";
    co_await rt::sleepMs(400);
    waited += 400;
  }
  if (mediaCancelled(id)) co_return "cancelled";
  if (ports.routePrivate() && !ports.torReady()) co_return "error: tor not ready";

  // 2. Quiet.
  r.quiet = r.s.voice ? true : (r.s.fileName ? false : endsWithGif(r.s.path));

  // 3. A picture is cleaned in place first.
  if (!r.s.fileName && !r.s.voice) {
    std::optional<bool> changed = co_await ports.cleanPicture(r.s.path);
    if (!changed) co_return "error: not clean";
    if (*changed) {
      chunkDone().erase(id);
      if (!r.full()) co_return "error: changed";
    }
    if (mediaCancelled(id)) co_return "cancelled";
  }

  // 4. Count.
  std::int64_t length = 0;
  try {
    length = rt::file(r.s.path)->length();
  } catch (...) {
    co_return "error: read";
  }
  r.count = sliceCountOfLength(length);
  if (r.count == 0) co_return "error: empty";

  // 5. A drop, for a full send of more than one slice to a peer that takes them.
  std::int64_t byteTotal = r.count * kSliceBytes;
  if (r.full() && r.count > 1 && length <= kDropMaxBytes && co_await ports.dropsFor(r.s.peer)) {
    mediaProgressStart(id, length, r.s.chatKey, r.quiet);
    DropAnswer drop = co_await ports.sendDrop(r.s.peer, r.s.path, id);
    if (mediaCancelled(id) || drop.error == "error: cancelled") co_return "cancelled";
    if (drop.made) {
      r.dropWire = drop.offerWire;
      r.count = 1;
      byteTotal = drop.size > 0 ? drop.size : length;
    } else if (!dropFallsBack(drop.error) || length > kDropFallbackMaxBytes) {
      std::string reason = drop.error;
      if (reason.rfind("error: ", 0) == 0) reason = reason.substr(7);
      co_return "error: drop " + reason;
    }
  }

  // 6. The receiver's limits (a picture above them would be dropped without a word there).
  if (!r.dropWire) {
    const std::int64_t limit = (r.s.voice && r.s.fileName) ? kMaxVoiceSlices : kMaxSlices;
    if (r.count > limit) co_return "error: big";
  }

  // 7. Progress.
  r.progressShown = r.count >= 2 && r.full();
  if (r.progressShown) mediaProgressStart(id, byteTotal, r.s.chatKey, r.quiet);

  // 8. Proof of work.
  if (r.s.pow) r.powNonce = co_await ports.grindPow(r.s.caption);
  r.writtenAt = r.s.writtenAt ? *r.s.writtenAt : sendNow();

  // 9. The done set.
  if (r.full()) {
    const std::int64_t now = sendNow();
    auto at = chunkDoneAt().find(id);
    const std::int64_t last = at == chunkDoneAt().end() ? now : at->second;
    if (now - last > kMediaStallAfterMs) chunkDone().erase(id);
    chunkDoneAt()[id] = now;
    r.doneSet = &chunkDone()[id];
    const auto n = static_cast<std::int64_t>(r.doneSet->size());
    if (r.count > 1 && n > 0) {
      r.note("media resume " + id + ": " + std::to_string(n) + "/" + std::to_string(r.count) + " already landed");
      if (r.progressShown) mediaProgressUpdate(id, static_cast<double>(n) / static_cast<double>(r.count));
    }
  } else {
    for (std::int64_t i = 0; i < r.count; ++i) {
      if (!r.s.only->count(i)) r.onlyDone.insert(i);
    }
  }

  // 10. The stall watch.
  rt::Timer watch = rt::Timer::periodic(kMediaStallAfterMs / 24, [run, id] {
    SendRun& w = *run;
    if (w.finished) return;
    if (mediaCancelled(id)) {
      if (!w.error) w.error = "cancelled";
      w.over.complete();
      return;
    }
    if (++w.idleTicks >= 24) {
      w.note("media " + id + ": no slice taken in 240s");
      if (!w.error) w.error = "error: stalled";
      w.over.complete();
    }
  });

  // 11. The workers.
  r.reader = std::make_unique<SliceReader>(r.s.path);
  const int workers = static_cast<int>(std::min<std::int64_t>(kSliceWorkers, r.count));
  r.liveWorkers = workers;
  for (int i = 0; i < workers; ++i) rt::detach(sliceWorker(run), "media slice worker");
  co_await r.over.task();
  watch.cancel();
  r.finished = true;

  // 12. The result.
  if (r.error && *r.error == "cancelled") {
    chunkDone().erase(id);
    chunkDoneAt().erase(id);
    co_return "cancelled";
  }
  if (r.blocked) co_return "blocked";
  if ((r.heldQuiet || (r.error && *r.error == "error: stalled")) && r.full()) chunkDoneAt().erase(id);
  if (r.parked) co_return "parked";
  if (r.error) co_return *r.error;
  if (r.full()) {
    chunkDone().erase(id);
    chunkDoneAt().erase(id);
  }
  co_return "ok";
}

}  // namespace

// ---- the slice reader -------------------------------------------------------------------------

std::int64_t sliceCountOfLength(std::int64_t length) {
  if (length <= 0) return 0;
  return (length + kSliceBytes - 1) / kSliceBytes;
}

std::int64_t mediaSliceCount(const std::string& path) { return sliceCountOfLength(rt::file(path)->length()); }

namespace {
std::string sliceAt(rt::OpenFile& open, const std::string& path, std::int64_t index) {
  if (index < 0) throw rt::FileSystemError("slice before the start", path);
  const std::int64_t at = index * kSliceBytes;
  if (at >= open.length()) throw rt::FileSystemError("slice beyond the end", path);
  open.setPosition(at);
  std::vector<std::uint8_t> bytes = open.read(kSliceBytes);
  std::string text = rt::toBase64(bytes, rt::Base64::standard);
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  return text;
}
}  // namespace

std::string mediaSlice(const std::string& path, std::int64_t index) {
  auto open = rt::file(path)->open(rt::FileMode::read);
  std::exception_ptr err;
  std::string text;
  try {
    text = sliceAt(*open, path, index);
  } catch (...) {
    err = std::current_exception();
  }
  open->close();
  if (err) std::rethrow_exception(err);
  return text;
}

SliceReader::SliceReader(std::string path) : path_(std::move(path)) {}

SliceReader::~SliceReader() {
  if (!open_) return;
  try {
    open_->close();
  } catch (...) {
  }
}

std::string SliceReader::slice(std::int64_t index) {
  if (!open_) open_ = rt::file(path_)->open(rt::FileMode::read);
  return sliceAt(*open_, path_, index);
}

// ---- the tables -------------------------------------------------------------------------------

std::set<std::string>& mediaInflight() { return sliceTables().inflight; }
rt::Notifier& mediaSendsTick() { return sliceTables().sendsTick; }
std::map<std::string, std::set<std::int64_t>>& chunkDone() { return sliceTables().done; }
std::map<std::string, std::int64_t>& chunkDoneAt() { return sliceTables().doneAt; }

void cancelMediaSend(const std::string& id) { sliceTables().cancelled.insert(id); }
bool mediaCancelled(const std::string& id) { return sliceTables().cancelled.count(id) > 0; }
void cancelledRowGone(const std::string& id) {
  auto& t = sliceTables();
  if (!t.cancelled.count(id)) return;
  // The running send must still see its stop: the id goes once it is released.
  if (t.inflight.count(id)) {
    t.settledInFlight.insert(id);
    return;
  }
  t.cancelled.erase(id);
}

Task<void> whenMediaFree(const std::string& id) {
  auto& t = sliceTables();
  if (!t.inflight.count(id)) return rt::ready();
  rt::Completer<void> c;
  t.freeWaiters[id].push_back(c);
  return c.task();
}

void releaseMedia(const std::string& id) {
  auto& t = sliceTables();
  if (t.settledInFlight.erase(id) > 0) t.cancelled.erase(id);
  if (t.inflight.erase(id) > 0) t.sendsTick.notifyListeners();
  auto it = t.freeWaiters.find(id);
  if (it == t.freeWaiters.end()) return;
  std::vector<rt::Completer<void>> waiters = std::move(it->second);
  t.freeWaiters.erase(it);
  for (auto& w : waiters) w.complete();
}

Task<std::optional<bool>> SliceSendPorts::cleanPicture(std::string path) {
  return meta::cleanSavedPhoto(std::move(path));
}

bool dropFallsBack(const std::string& error) {
  return error == "error: full" || error == "error: busy" || error == "error: limit" || error == "error: net" ||
         error == "error: tor";
}

Task<std::string> sendChunkedMediaTo(SliceSendPorts& ports, ChunkedSend send) {
  const std::string id = send.mediaId;
  if (mediaCancelled(id)) co_return "cancelled";
  if (mediaInflight().count(id)) co_return "busy";
  mediaInflight().insert(id);
  mediaSendsTick().notifyListeners();
  std::string result;
  std::exception_ptr err;
  try {
    Task<std::string> running = runSend(ports, std::move(send));
    result = co_await running;
  } catch (...) {
    err = std::current_exception();
  }
  mediaProgressEnd(id);
  releaseMedia(id);
  if (err) std::rethrow_exception(err);
  if (result == "error: stalled") ports.drainOutbox();
  co_return result;
}

void resetSliceTablesForTest() {
  auto& t = sliceTables();
  t.inflight.clear();
  t.cancelled.clear();
  t.settledInFlight.clear();
  t.done.clear();
  t.doneAt.clear();
  t.freeWaiters.clear();
}

namespace {
class SliceDataMedia final : public db::MediaFiles {
 public:
  explicit SliceDataMedia(std::shared_ptr<db::MediaFiles> rest) : rest_(std::move(rest)) {}
  Task<void> namesAtOpen(db::Executor& ex, const db::WremContainer& container, const std::string& folder) override {
    return rest_->namesAtOpen(ex, container, folder);
  }
  void cancelSend(const std::string& uid) override { cancelMediaSend(uid); }
  void sendSettled(const std::string& uid) override { cancelledRowGone(uid); }
  void incomingDone(const std::string& chatKey) override { incomingMediaDone(chatKey); }

 private:
  std::shared_ptr<db::MediaFiles> rest_;
};
}  // namespace

std::shared_ptr<db::MediaFiles> sliceDataMedia(std::shared_ptr<db::MediaFiles> rest) {
  return std::make_shared<SliceDataMedia>(rest ? std::move(rest) : db::notYetMediaFiles());
}

}  // namespace velmo::media
