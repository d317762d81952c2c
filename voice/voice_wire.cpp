#include "voice/voice_wire.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/row_forms.h"
#include "engine/voice_calls.h"
#include "runtime/chain.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/worker.h"
#include "vault/shredder.h"

namespace velmo::voice {
namespace {

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class ProcessVoiceCore final : public VoiceCore {
 public:
  Task<std::string> ogg(std::string source, std::string destination) override {
    return rt::onWorker([s = std::move(source), d = std::move(destination)] { return engine::voiceOggCall(s, d); });
  }
  void stop(const std::string& destination) override { engine::voiceStopCall(destination); }
  Task<std::string> peaks(std::string path) override {
    return rt::onWorker([p = std::move(path)] { return engine::voicePeaksCall(p, kPeakCount); });
  }
  Task<void> shred(std::string path) override { return vault::shredFile(std::move(path)); }
};

std::mutex& coreLock() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<VoiceCore>& coreSlot() {
  static auto* s = new std::shared_ptr<VoiceCore>();
  return *s;
}

// The process-wide encode chain: encodes run one after another in the order asked.
rt::SerialChain& turn() {
  static auto* chain = new rt::SerialChain();
  return *chain;
}

std::string typeOf(std::exception_ptr e) { return db::errorType(e); }

// One encode, once its turn has come.
Task<std::optional<std::int64_t>> encodeInTurn(std::string wav, std::string ogg, StopAsk stop) {
  if (stop) {
    bool given = false;
    try {
      given = stop();
    } catch (...) {
      given = false;
    }
    if (given) co_return std::nullopt;
  }
  auto core = voiceCore();
  struct Job {
    std::optional<std::string> seen;  // the destination as the core sees it
    bool stopped = false;
  };
  auto job = std::make_shared<Job>();
  rt::Timer poll;
  if (stop) {
    poll = rt::Timer::periodic(kStopPollMs, [job, stop, core] {
      // Until the core's destination is known there is nothing to stop yet.
      if (job->stopped || !job->seen) return;
      bool given = false;
      try {
        given = stop();
      } catch (...) {
      }
      if (!given) return;
      job->stopped = true;
      try {
        core->stop(*job->seen);
      } catch (...) {
        db::note("voice: no stop (" + typeOf(std::current_exception()) + ")");
      }
    });
  }
  std::optional<std::string> answer;
  try {
    std::function<Task<std::string>(std::vector<std::string>, std::vector<std::string>)> step =
        [job, core](std::vector<std::string> reads, std::vector<std::string> writes) -> Task<std::string> {
      job->seen = writes.at(0);
      auto running = core->ogg(reads.at(0), writes.at(0));
      co_return co_await running;
    };
    auto encoding = rt::withNativeFiles<std::string>({wav}, {ogg}, step,
                                                     [](const std::string& a) { return a.rfind("ok ", 0) == 0; });
    answer = co_await encoding;
  } catch (...) {
    db::note("voice: not opus (" + typeOf(std::current_exception()) + ")");
  }
  poll.cancel();
  static const std::regex okForm(R"(^ok (\d+) (\d+)$)");
  std::smatch m;
  if (answer && std::regex_match(*answer, m, okForm)) {
    try {
      co_return std::stoll(m[1].str());
    } catch (...) {
    }
  }
  if (answer) db::note("voice: not opus (" + *answer + ")");
  try {
    auto shredding = core->shred(ogg);
    co_await shredding;
  } catch (...) {
  }
  co_return std::nullopt;
}

Task<bool> takeInto(db::Db db, std::string table, std::string where, db::Args args, bool playsOpus, bool plain,
                    std::optional<std::int64_t> writtenAt) {
  // The table and the where clause are one of the two fixed forms of the callers.
  const std::string read = "SELECT opus_can FROM " + table + " WHERE " + where + " LIMIT 1";
  const std::string write = "UPDATE " + table + " SET opus_can = ? WHERE " + where;
  auto body = [read, write, args, playsOpus, plain, writtenAt](db::Transaction& t) -> Task<bool> {
    auto reading = t.query(read, args);
    auto rows = co_await reading;
    if (rows.empty()) co_return false;
    const std::int64_t stored = rows[0]["opus_can"].intOr(0);
    auto next = db::shotsCanAfter(stored, playsOpus, plain, writtenAt);
    if (!next) co_return false;
    db::Args a{*next};
    a.insert(a.end(), args.begin(), args.end());
    auto writing = t.execute(write, a);
    co_await writing;
    co_return true;
  };
  auto running = db->transaction(body);
  co_return co_await running;
}

}  // namespace

bool isVoiceName(const std::string& name) { return db::isVoiceName(name); }

bool isOggPath(const std::string& path) { return endsWith(lowered(path), ".ogg"); }

std::string oggPathOf(const std::string& path) {
  std::string base = path;
  if (endsWith(lowered(path), ".wav")) base.resize(base.size() - 4);
  return base + ".ogg";
}

std::shared_ptr<VoiceCore> coreVoice() { return std::make_shared<ProcessVoiceCore>(); }

std::shared_ptr<VoiceCore> voiceCore() {
  std::lock_guard<std::mutex> g(coreLock());
  if (!coreSlot()) coreSlot() = coreVoice();
  return coreSlot();
}

void setVoiceCore(std::shared_ptr<VoiceCore> core) {
  std::lock_guard<std::mutex> g(coreLock());
  coreSlot() = std::move(core);
}

std::optional<std::int64_t> oggFileMs(const std::string& path) {
  std::unique_ptr<rt::OpenFile> f;
  try {
    f = rt::file(path)->open(rt::FileMode::read);
    const std::int64_t len = f->length();
    f->setPosition(0);
    const auto head = f->read(std::min(len, kOggHeadBytes));
    const std::int64_t tailLen = std::min(len, kOggTailBytes);
    f->setPosition(len - tailLen);
    const auto tail = f->read(tailLen);
    f->close();
    if (std::int64_t(tail.size()) != tailLen) return std::nullopt;
    return oggOpusMs(head, tail);
  } catch (...) {
    if (f) {
      try {
        f->close();
      } catch (...) {
      }
    }
  }
  return std::nullopt;
}

Task<std::optional<std::vector<double>>> oggPeaks(std::string path) {
  try {
    auto core = voiceCore();
    std::function<Task<std::string>(std::vector<std::string>, std::vector<std::string>)> step =
        [core](std::vector<std::string> reads, std::vector<std::string>) -> Task<std::string> {
      auto reading = core->peaks(reads.at(0));
      co_return co_await reading;
    };
    // The core cannot read a sealed file: it reads a plain copy for the call.
    auto reading = rt::withNativeFiles<std::string>({path}, {}, step);
    const std::string answer = co_await reading;
    co_return peaksOfAnswer(answer);
  } catch (...) {
  }
  co_return std::nullopt;
}

Task<bool> peerPlaysOpus(db::Db db, std::string peer) {
  try {
    auto reading = db->query("SELECT opus_can FROM contacts WHERE wrem_id = ? LIMIT 1", db::Args{peer});
    auto rows = co_await reading;
    co_return !rows.empty() && rows[0]["opus_can"].intOr(0) > 0;
  } catch (...) {
    db::note("voice: opus not read (" + typeOf(std::current_exception()) + ")");
  }
  co_return false;
}

Task<bool> groupPlaysOpus(db::Db db, std::string group, std::string ownId) {
  try {
    auto reading = db->query("SELECT wrem_id, opus_can FROM group_members WHERE group_id = ?", db::Args{group});
    auto rows = co_await reading;
    bool any = false;
    for (const auto& r : rows) {
      if (r["wrem_id"].text() == ownId) continue;
      any = true;
      if (r["opus_can"].intOr(0) <= 0) co_return false;
    }
    co_return any;
  } catch (...) {
    db::note("voice: group opus not read (" + typeOf(std::current_exception()) + ")");
  }
  co_return false;
}

Task<bool> takePeerOpus(db::Db db, std::string peer, bool playsOpus, bool plain,
                        std::optional<std::int64_t> writtenAt) {
  return takeInto(std::move(db), "contacts", "wrem_id = ? AND accepted = 1", db::Args{std::move(peer)}, playsOpus,
                  plain, writtenAt);
}

Task<bool> takeMemberOpus(db::Db db, std::string group, std::string peer, bool playsOpus, bool plain,
                          std::optional<std::int64_t> writtenAt) {
  return takeInto(std::move(db), "group_members", "group_id = ? AND wrem_id = ?",
                  db::Args{std::move(group), std::move(peer)}, playsOpus, plain, writtenAt);
}

Task<void> takeOpus(std::string sender, OpusHeard heard, db::Db db) {
  if (!db || db::isDevId(sender)) co_return;
  try {
    if (heard.groupId) {
      auto taking = takeMemberOpus(db, *heard.groupId, sender, heard.playsOpus, heard.plain, heard.writtenAt);
      co_await taking;
    } else {
      auto taking = takePeerOpus(db, sender, heard.playsOpus, heard.plain, heard.writtenAt);
      co_await taking;
    }
  } catch (...) {
    db::note("voice: opus word not taken (" + typeOf(std::current_exception()) + ")");
  }
}

Task<std::optional<std::int64_t>> encodeVoiceOgg(std::string wav, std::string ogg, StopAsk stop) {
  try {
    auto running = turn().run([wav, ogg, stop]() -> Task<std::optional<std::int64_t>> {
      return encodeInTurn(wav, ogg, stop);
    });
    co_return co_await running;
  } catch (...) {
    db::note("voice: not opus (" + typeOf(std::current_exception()) + ")");
  }
  co_return std::nullopt;
}

Task<std::pair<std::string, std::string>> voiceForWire(std::string wav, bool playsOpus, StopAsk stop) {
  if (playsOpus) {
    const std::string ogg = oggPathOf(wav);
    auto encoding = encodeVoiceOgg(wav, ogg, stop);
    if (co_await encoding) co_return std::pair{ogg, std::string(kVoiceOgg)};
  }
  co_return std::pair{wav, std::string(kVoiceWav)};
}

}  // namespace velmo::voice
