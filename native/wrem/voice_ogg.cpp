// Voice notes: WAV takes to Ogg Opus (libopusenc), a table of stops checked
// between blocks, and wave peaks read back with libopusfile.
#include <opusenc.h>
#include <opusfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/common/native_text.h"
#include "native/wrem/wrem.h"

namespace velmo::wrem::voicecore {

// Speech settings: 24 kbit/s variable rate, voice signal, 20 ms frames.
constexpr opus_int32 kVoiceBitrate = 24000;
constexpr int kVoiceComplexity = 3;
constexpr std::size_t kHeadBytes = 65536;
constexpr std::size_t kBlockFrames = 4096;  // frames read and encoded between stop checks
constexpr auto kEarlyStopKeep = std::chrono::seconds(1);
// Peaks below about -60 dBFS are the decoder's noise floor and show as silence.
constexpr double kPeakFloor = 1.0 / 1024;

struct PcmLayout {
  std::uint64_t dataOffset = 0;
  std::uint64_t dataBytes = 0;
  int channels = 0;
  std::uint32_t rate = 0;
};

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
unsigned le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// The samples' place in a 16-bit PCM WAV, from its first bytes and its length;
// the error text when it is anything else.
std::string readLayout(const std::vector<unsigned char>& head, std::uint64_t fileLen, PcmLayout& out) {
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    return "not wav";
  std::uint64_t off = 12;
  bool haveFmt = false;
  unsigned bits = 0;
  while (off + 8 <= head.size()) {
    const unsigned char* c = head.data() + off;
    const std::uint64_t size = le32(c + 4);
    if (std::memcmp(c, "fmt ", 4) == 0 && off + 24 <= head.size()) {
      const unsigned tag = le16(c + 8);
      if (tag != 1 && tag != 0xFFFE) return "not pcm";
      out.channels = int(le16(c + 10));
      out.rate = le32(c + 12);
      bits = le16(c + 22);
      haveFmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!haveFmt) return "no format";
      if (bits != 16) return "not 16-bit";
      if (out.channels < 1 || out.channels > 8) return "bad channels";
      if (out.rate < 1000 || out.rate > 384000) return "bad rate";
      out.dataOffset = off + 8;
      const std::uint64_t rest = fileLen > out.dataOffset ? fileLen - out.dataOffset : 0;
      out.dataBytes = (size != 0 && out.dataOffset + size <= fileLen) ? size : rest;
      out.dataBytes -= out.dataBytes % (std::uint64_t(out.channels) * 2);
      return {};
    }
    off += 8 + size + (size % 2);
  }
  return "no data";
}

// The stops: every running encode registers its destination with a flag.
struct StopTable {
  std::mutex mu;
  std::multimap<std::string, std::shared_ptr<bool>> running;
  std::map<std::string, std::chrono::steady_clock::time_point> early;

  std::shared_ptr<bool> enter(const std::string& dst) {
    std::lock_guard<std::mutex> g(mu);
    auto flag = std::make_shared<bool>(false);
    auto e = early.find(dst);
    if (e != early.end()) {
      if (std::chrono::steady_clock::now() - e->second <= kEarlyStopKeep) *flag = true;
      early.erase(e);
    }
    running.emplace(dst, flag);
    return flag;
  }
  void leave(const std::string& dst, const std::shared_ptr<bool>& flag) {
    std::lock_guard<std::mutex> g(mu);
    auto [a, b] = running.equal_range(dst);
    for (auto it = a; it != b; ++it) {
      if (it->second == flag) {
        running.erase(it);
        return;
      }
    }
  }
  bool stopped(const std::shared_ptr<bool>& flag) {
    std::lock_guard<std::mutex> g(mu);
    return *flag;
  }
  void stop(const std::string& dst) {
    std::lock_guard<std::mutex> g(mu);
    auto [a, b] = running.equal_range(dst);
    if (a == b) {
      const auto now = std::chrono::steady_clock::now();
      for (auto it = early.begin(); it != early.end();)
        it = now - it->second > kEarlyStopKeep ? early.erase(it) : std::next(it);
      early[dst] = now;
      return;
    }
    for (auto it = a; it != b; ++it) *it->second = true;
  }
};
StopTable& stops() {
  static auto* t = new StopTable();
  return *t;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct EncoderFree {
  void operator()(OggOpusEnc* e) const {
    if (e) ope_encoder_destroy(e);
  }
};
struct CommentsFree {
  void operator()(OggOpusComments* c) const {
    if (c) ope_comments_destroy(c);
  }
};

// Leaves nothing at a destination: emptied first (a memory file cannot be
// unlinked through its /proc name), then removed.
void dropOutput(const std::string& dst) {
  if (FilePtr f{std::fopen(dst.c_str(), "r+b")}) {
    (void)ftruncate(fileno(f.get()), 0);
  }
  if (dst.rfind("/proc/", 0) != 0) std::remove(dst.c_str());
}

std::string encode(const std::string& src, const std::string& dst, const std::shared_ptr<bool>& flag) {
  FilePtr in{std::fopen(src.c_str(), "rb")};
  if (!in) return "error: source not read";
  struct stat st {};
  if (fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode)) return "error: source not read";
  const std::uint64_t fileLen = std::uint64_t(st.st_size);
  std::vector<unsigned char> head(std::min<std::uint64_t>(fileLen, kHeadBytes));
  if (!head.empty() && std::fread(head.data(), 1, head.size(), in.get()) != head.size())
    return "error: source not read";
  PcmLayout pcm;
  if (auto why = readLayout(head, fileLen, pcm); !why.empty()) {
    native::wipe(head.data(), head.size());
    return "error: " + why;
  }
  native::wipe(head.data(), head.size());
  if (std::fseek(in.get(), long(pcm.dataOffset), SEEK_SET) != 0) return "error: source not read";

  std::unique_ptr<OggOpusComments, CommentsFree> comments{ope_comments_create()};
  if (!comments) return "error: no memory";
  int err = OPE_OK;
  std::unique_ptr<OggOpusEnc, EncoderFree> enc{
      ope_encoder_create_file(dst.c_str(), comments.get(), opus_int32(pcm.rate), 1, 0, &err)};
  if (!enc || err != OPE_OK) return std::string("error: destination not written (") + ope_strerror(err) + ")";
  ope_encoder_ctl(enc.get(), OPUS_SET_BITRATE(kVoiceBitrate));
  ope_encoder_ctl(enc.get(), OPUS_SET_VBR(1));
  ope_encoder_ctl(enc.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
  ope_encoder_ctl(enc.get(), OPUS_SET_COMPLEXITY(kVoiceComplexity));
  // The takes hold nothing above 8 kHz: wideband keeps the encoder in its speech mode.
  ope_encoder_ctl(enc.get(), OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
  ope_encoder_ctl(enc.get(), OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));

  const std::size_t frameBytes = std::size_t(pcm.channels) * 2;
  std::vector<unsigned char> raw(kBlockFrames * frameBytes);
  std::vector<opus_int16> mono(kBlockFrames);
  std::uint64_t left = pcm.dataBytes / frameBytes;
  const std::uint64_t frames = left;
  std::string failure;
  while (left > 0) {
    if (stops().stopped(flag)) {
      failure = "error: stopped";
      break;
    }
    const std::size_t n = std::size_t(std::min<std::uint64_t>(left, kBlockFrames));
    const std::size_t got = std::fread(raw.data(), 1, n * frameBytes, in.get());
    if (got != n * frameBytes) {
      failure = "error: source not read";
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::int64_t sum = 0;
      for (int c = 0; c < pcm.channels; ++c)
        sum += std::int16_t(le16(raw.data() + i * frameBytes + std::size_t(c) * 2));
      mono[i] = opus_int16(sum / pcm.channels);
    }
    if (ope_encoder_write(enc.get(), mono.data(), int(n)) != OPE_OK) failure = "error: encode failed";
    left -= n;
    if (!failure.empty()) break;
  }
  native::wipe(raw.data(), raw.size());
  native::wipe(mono.data(), mono.size() * sizeof(opus_int16));
  if (failure.empty() && stops().stopped(flag)) failure = "error: stopped";
  if (failure.empty() && ope_encoder_drain(enc.get()) != OPE_OK) failure = "error: encode failed";
  enc.reset();
  if (!failure.empty()) {
    dropOutput(dst);
    return failure;
  }
  struct stat out {};
  if (stat(dst.c_str(), &out) != 0) {
    dropOutput(dst);
    return "error: destination not written";
  }
  const std::uint64_t ms = frames * 1000 / pcm.rate;
  return "ok " + std::to_string(ms) + " " + std::to_string(std::uint64_t(out.st_size));
}

struct OggFree {
  void operator()(OggOpusFile* f) const {
    if (f) op_free(f);
  }
};

std::string peaks(const std::string& path, int count) {
  int err = 0;
  std::unique_ptr<OggOpusFile, OggFree> of{op_open_file(path.c_str(), &err)};
  if (!of) return "error: not opus";
  const int channels = std::max(1, op_channel_count(of.get(), -1));
  const ogg_int64_t total = op_pcm_total(of.get(), -1);
  std::vector<double> out(std::size_t(count), 0.0);
  std::vector<float> buf(5760 * std::size_t(channels));
  std::vector<float> all;  // per-sample magnitudes when the total is unknown
  std::int64_t pos = 0;
  for (;;) {
    const int n = op_read_float(of.get(), buf.data(), int(buf.size()), nullptr);
    if (n == OP_HOLE) continue;
    if (n < 0) {
      native::wipe(buf.data(), buf.size() * sizeof(float));
      return "error: not opus";
    }
    if (n == 0) break;
    for (int i = 0; i < n; ++i) {
      float m = 0;
      for (int c = 0; c < channels; ++c) m = std::max(m, std::fabs(buf[std::size_t(i) * channels + c]));
      if (total > 0) {
        const std::size_t b = std::size_t(std::min<std::int64_t>(count - 1, pos * count / total));
        out[b] = std::max(out[b], double(m));
      } else {
        all.push_back(m);
      }
      ++pos;
    }
  }
  native::wipe(buf.data(), buf.size() * sizeof(float));
  if (total <= 0 && !all.empty()) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::size_t b = std::min<std::size_t>(std::size_t(count) - 1, i * std::size_t(count) / all.size());
      out[b] = std::max(out[b], double(all[i]));
    }
    native::wipe(all.data(), all.size() * sizeof(float));
  }
  std::string text = "{\"p\":[";
  char num[32];
  for (int i = 0; i < count; ++i) {
    const double raw = out[std::size_t(i)];
    const double v = raw < kPeakFloor ? 0.0 : std::clamp(raw, 0.0, 1.0);
    std::snprintf(num, sizeof num, "%s%.4f", i ? "," : "", v);
    text += num;
  }
  text += "]}";
  return text;
}

}  // namespace velmo::wrem::voicecore

extern "C" {

char* WremVoiceOgg(const char* src, const char* dst) {
  namespace vc = velmo::wrem::voicecore;
  return velmo::native::guarded([&]() -> char* {
    const std::string from(velmo::native::arg(src));
    const std::string to(velmo::native::arg(dst));
    if (from.empty() || to.empty()) return velmo::native::error("no path");
    auto flag = vc::stops().enter(to);
    std::string answer;
    try {
      answer = vc::encode(from, to, flag);
    } catch (...) {
      vc::stops().leave(to, flag);
      vc::dropOutput(to);
      throw;
    }
    vc::stops().leave(to, flag);
    return velmo::native::textOut(answer);
  });
}

void WremVoiceStop(const char* dst) {
  try {
    const std::string to(velmo::native::arg(dst));
    if (!to.empty()) velmo::wrem::voicecore::stops().stop(to);
  } catch (...) {
  }
}

char* WremVoicePeaks(const char* path, int32_t count) {
  return velmo::native::guarded([&]() -> char* {
    const std::string p(velmo::native::arg(path));
    if (p.empty()) return velmo::native::error("no path");
    if (count < 1 || count > 1000) return velmo::native::error("bad count");
    return velmo::native::textOut(velmo::wrem::voicecore::peaks(p, count));
  });
}

}  // extern "C"
