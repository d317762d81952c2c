#include "voice/mask_dsp.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velmo::voice {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kOutLimit = 31128.65;  // 0.95 × 32,767
// An unscaled output whose peak stays below half a 16-bit step is rounding
// residue (a note without spectral peaks): it stays silent rather than being
// scaled up to full loudness.
constexpr double kSilentPeak = 0.5;
constexpr std::int64_t kPiece = 32768;  // samples per write and read-back piece
constexpr std::int64_t kCopyBlock = 65536;
constexpr std::int64_t kInitialSamples = 16384;

template <class T>
void wipe(std::vector<T>& v) {
  if (!v.empty()) sodium_memzero(v.data(), v.size() * sizeof(T));
}
template <class T>
void wipe(T* p, std::size_t count) {
  if (count) sodium_memzero(p, count * sizeof(T));
}

// Rounding half away from zero.
double roundAway(double x) { return std::round(x); }

double wrapPhase(double d) { return d - kTwoPi * roundAway(d / kTwoPi); }

// Grows a buffer to hold need entries: the old length doubled until it
// suffices; the valid entries move over and the old buffer is zero-filled.
template <class T>
void growTo(std::vector<T>& buf, std::int64_t need, std::int64_t valid) {
  if (std::int64_t(buf.size()) >= need) return;
  std::size_t len = std::max<std::size_t>(buf.size(), 1);
  while (std::int64_t(len) < need) len *= 2;
  std::vector<T> bigger(len, T(0));
  std::copy(buf.begin(), buf.begin() + valid, bigger.begin());
  wipe(buf);
  buf.swap(bigger);
}

void putLe16(std::uint8_t* p, std::int16_t v) {
  const auto u = std::uint16_t(v);
  p[0] = std::uint8_t(u);
  p[1] = std::uint8_t(u >> 8);
}

}  // namespace

// ---- the draw ----------------------------------------------------------------------

MaskDraw MaskDraw::from(const std::function<double()>& random) {
  MaskDraw d;
  const double u1 = random();
  const double u2 = random();
  const double u3 = random();
  const double u4 = random();
  d.pitchRatio = std::pow(2.0, (3.0 + 1.2 * u1) / 12.0);
  d.formantRatio = 1.15 + 0.05 * u2;
  d.wobbleRate = 0.18 + 0.2 * u3;
  d.wobblePhase = kTwoPi * u4;
  return d;
}

// ---- the FFT ---------------------------------------------------------------------------

MaskFft::MaskFft(int n) : n_(n), rev_(std::size_t(n)), cos_(std::size_t(n / 2)), sin_(std::size_t(n / 2)) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    rev_[std::size_t(i)] = r;
  }
  for (int j = 0; j < n / 2; ++j) {
    cos_[std::size_t(j)] = std::cos(kTwoPi * j / n);
    sin_[std::size_t(j)] = std::sin(kTwoPi * j / n);
  }
}

void MaskFft::run(double* re, double* im, bool inverse) const {
  const int n = n_;
  for (int i = 0; i < n; ++i) {
    const int r = rev_[std::size_t(i)];
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  for (int s = 2; s <= n; s *= 2) {
    const int h = s / 2;
    const int step = n / s;
    for (int start = 0; start < n; start += s) {
      for (int k = 0; k < h; ++k) {
        const double wr = cos_[std::size_t(k * step)];
        const double wi = inverse ? sin_[std::size_t(k * step)] : -sin_[std::size_t(k * step)];
        const int a = start + k;
        const int b = a + h;
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  if (inverse) {
    for (int i = 0; i < n; ++i) {
      re[i] /= n;
      im[i] /= n;
    }
  }
}

// ---- the vocoder ---------------------------------------------------------------------

Vocoder::Vocoder(int rate, MaskDraw draw) : rate_(rate), draw_(draw) {
  n_ = 256;
  while (n_ < 0.032 * rate) n_ *= 2;
  hop_ = n_ / 4;
  half_ = n_ / 2;
  lifter_ = std::max(8, int(roundAway(0.0016 * rate)));
  coarse_ = half_ / 2 + 1;
  expct_ = kTwoPi * hop_ / n_;
  const auto n = std::size_t(n_);
  const auto h1 = std::size_t(half_ + 1);
  win_.resize(n);
  for (std::size_t i = 0; i < n; ++i) win_[i] = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / n_);
  band_.resize(h1);
  for (std::size_t i = 0; i < h1; ++i) {
    const double f = double(rate) * double(i) / n_;
    double w;
    if (f <= 90 || f >= 7600) {
      w = 0;
    } else if (f < 160) {
      w = 0.5 - 0.5 * std::cos((f - 90) * std::numbers::pi / 70);
    } else if (f <= 6500) {
      w = 1;
    } else {
      w = 0.5 + 0.5 * std::cos((f - 6500) * std::numbers::pi / 1100);
    }
    band_[i] = w;
  }
  const int L = lifter_, C = coarse_;
  cq_.assign(std::size_t((L + 1) * C), 0.0);
  cb_.assign(std::size_t(C * (L + 1)), 0.0);
  auto c = [&](int q, int j) { return std::cos(kTwoPi * double((2LL * q * j) % n_) / n_); };
  for (int q = 0; q <= L; ++q) {
    for (int j = 0; j < C; ++j) {
      const double wj = (j == 0 || j == half_ / 2) ? 1.0 : 2.0;
      cq_[std::size_t(q * C + j)] = wj * 2.0 * c(q, j) / n_;
      cb_[std::size_t(j * (L + 1) + q)] =
          q == 0 ? 1.0 : (0.5 + 0.5 * std::cos(q * std::numbers::pi / (L + 1))) * 2.0 * c(q, j);
    }
  }
  for (auto* v : {&lastRe_, &lastIm_, &mag_, &env_, &yr_, &yi_, &turn_, &lastTurn_}) v->assign(h1, 0.0);
  logc_.assign(std::size_t(C), 0.0);
  envc_.assign(std::size_t(C), 0.0);
  cep_.assign(std::size_t(L + 1), 0.0);
  peaks_.assign(std::size_t(half_), 0);
}

void Vocoder::envelope() {
  const int L = lifter_, C = coarse_;
  for (int j = 0; j < C; ++j)
    logc_[std::size_t(j)] =
        std::log(mag_[std::size_t(2 * j)] + mag_[std::size_t(std::min(2 * j + 1, half_))] + 0.001);
  for (int q = 0; q <= L; ++q) {
    double s = 0;
    for (int j = 0; j < C; ++j) s += logc_[std::size_t(j)] * cq_[std::size_t(q * C + j)];
    cep_[std::size_t(q)] = s;
  }
  for (int j = 0; j < C; ++j) {
    double s = 0;
    for (int q = 0; q <= L; ++q) s += cep_[std::size_t(q)] * cb_[std::size_t(j * (L + 1) + q)];
    envc_[std::size_t(j)] = std::exp(s);
  }
  for (int i = 0; i <= half_; ++i) {
    env_[std::size_t(i)] = (i % 2 == 0) ? envc_[std::size_t(i / 2)]
                                        : 0.5 * (envc_[std::size_t((i - 1) / 2)] + envc_[std::size_t((i + 1) / 2)]);
  }
}

void Vocoder::frame(double* re, double* im, std::int64_t position, bool newEnvelope) {
  const int half = half_;
  double M = 0;
  for (int i = 0; i <= half; ++i) {
    mag_[std::size_t(i)] = std::hypot(re[i], im[i]);
    M = std::max(M, mag_[std::size_t(i)]);
  }
  if (newEnvelope) envelope();
  const double t = double(position - half) / rate_;
  const double P = draw_.pitchRatio * (1 + 0.005 * std::sin(kTwoPi * draw_.wobbleRate * t + draw_.wobblePhase));
  const double F =
      draw_.formantRatio * (1 + 0.003 * std::sin(kTwoPi * 0.7 * draw_.wobbleRate * t + 2 * draw_.wobblePhase));
  int count = 0;
  const double least = M * 0.0001;
  for (int j = 2; j <= half - 2; ++j) {
    const double m = mag_[std::size_t(j)];
    if (m > least && m > mag_[std::size_t(j - 1)] && m >= mag_[std::size_t(j + 1)] && m > mag_[std::size_t(j - 2)] &&
        m >= mag_[std::size_t(j + 2)])
      peaks_[std::size_t(count++)] = j;
  }
  std::fill(yr_.begin(), yr_.end(), 0.0);
  std::fill(yi_.begin(), yi_.end(), 0.0);
  std::fill(turn_.begin(), turn_.end(), 0.0);
  int start = 0;
  for (int p = 0; p < count; ++p) {
    const int k = peaks_[std::size_t(p)];
    int end = half;
    if (p + 1 < count) {
      const int nextPeak = peaks_[std::size_t(p + 1)];
      end = k + 1;
      for (int b = k + 2; b < nextPeak; ++b)
        if (mag_[std::size_t(b)] < mag_[std::size_t(end)]) end = b;
    }
    double d = std::atan2(im[k], re[k]) - std::atan2(lastIm_[std::size_t(k)], lastRe_[std::size_t(k)]) - expct_ * k;
    d = wrapPhase(d);
    const double w = k + d * 4 / kTwoPi;
    const double shifted = P * w;
    const auto o = std::int64_t(roundAway(shifted));
    const double r = wrapPhase(lastTurn_[std::size_t(k)] + (shifted - w) * kTwoPi / 4);
    const double cr = std::cos(r), sr = std::sin(r);
    for (int b = start; b <= end; ++b) {
      turn_[std::size_t(b)] = r;
      const std::int64_t v = o + b - k;
      if (v <= 0 || v >= half) continue;
      const double x = double(v) / F;
      const auto u = std::int64_t(std::floor(x));
      const double e = u < half ? env_[std::size_t(u)] + (env_[std::size_t(u + 1)] - env_[std::size_t(u)]) * (x - double(u))
                                : env_[std::size_t(half)];
      const double g = e / env_[std::size_t(b)] * band_[std::size_t(v)];
      yr_[std::size_t(v)] += (re[b] * cr - im[b] * sr) * g;
      yi_[std::size_t(v)] += (re[b] * sr + im[b] * cr) * g;
    }
    start = end + 1;
  }
  for (int i = 0; i <= half; ++i) {
    lastRe_[std::size_t(i)] = re[i];
    lastIm_[std::size_t(i)] = im[i];
    re[i] = yr_[std::size_t(i)];
    im[i] = yi_[std::size_t(i)];
  }
  turn_.swap(lastTurn_);
}

void Vocoder::zero() {
  for (auto* v : {&lastRe_, &lastIm_, &mag_, &env_, &logc_, &envc_, &cep_, &yr_, &yi_, &turn_, &lastTurn_}) wipe(*v);
}

// ---- the streamer --------------------------------------------------------------------

MaskStreamer::MaskStreamer(int rate, MaskDraw draw)
    : voc_(rate, draw), n_(voc_.n()), hop_(voc_.hop()), half_(voc_.half()), fft_(voc_.n()) {
  re_.assign(std::size_t(n_), 0.0);
  im_.assign(std::size_t(n_), 0.0);
  for (auto* v : {&aRe_, &aIm_, &bRe_, &bIm_, &yr_, &yi_}) v->assign(std::size_t(half_ + 1), 0.0);
  in_.assign(std::size_t(kInitialSamples), 0.0);
  acc_.assign(std::size_t(4 * n_), 0.0);
  out_.assign(std::size_t(kInitialSamples), 0.0f);
}

MaskStreamer::~MaskStreamer() { clear(); }

double MaskStreamer::sampleAt(std::int64_t index, std::int64_t knownEnd) const {
  if (index < 0 || index >= knownEnd) return 0.0;
  const std::int64_t at = index - inStart_;
  if (at < 0 || at >= inCount_) return 0.0;
  return in_[std::size_t(at)];
}

void MaskStreamer::room(std::int64_t need) {
  std::int64_t k = next_ * hop_ - n_ - inStart_;
  if (k > 0) {
    k = std::min(k, inCount_);
    std::move(in_.begin() + k, in_.begin() + inCount_, in_.begin());
    wipe(in_.data() + (inCount_ - k), std::size_t(k));
    inCount_ -= k;
    inStart_ += k;
    need -= k;
  }
  growTo(in_, need, inCount_);
}

void MaskStreamer::pair(std::int64_t m, bool second, std::int64_t knownEnd) {
  const std::int64_t first = m * hop_ - n_;
  for (int i = 0; i < n_; ++i) {
    const double w = voc_.window()[std::size_t(i)];
    re_[std::size_t(i)] = sampleAt(first + i, knownEnd) * w;
    im_[std::size_t(i)] = second ? sampleAt(first + hop_ + i, knownEnd) * w : 0.0;
  }
  fft_.run(re_.data(), im_.data(), false);
  for (int i = 0; i <= half_; ++i) {
    const auto a = std::size_t(i);
    const auto b = std::size_t(i > 0 ? n_ - i : 0);
    aRe_[a] = (re_[a] + re_[b]) / 2;
    aIm_[a] = (im_[a] - im_[b]) / 2;
    bRe_[a] = (im_[a] + im_[b]) / 2;
    bIm_[a] = (re_[b] - re_[a]) / 2;
  }
  voc_.frame(aRe_.data(), aIm_.data(), m * hop_, true);
  if (second) {
    voc_.frame(bRe_.data(), bIm_.data(), (m + 1) * hop_, false);
    std::copy(bRe_.begin(), bRe_.end(), yr_.begin());
    std::copy(bIm_.begin(), bIm_.end(), yi_.begin());
  } else {
    std::fill(yr_.begin(), yr_.end(), 0.0);
    std::fill(yi_.begin(), yi_.end(), 0.0);
  }
  for (int i = 0; i <= half_; ++i) {
    const auto a = std::size_t(i);
    re_[a] = aRe_[a] - yi_[a];
    im_[a] = aIm_[a] + yr_[a];
  }
  for (int i = 1; i < half_; ++i) {
    const auto a = std::size_t(i);
    const auto b = std::size_t(n_ - i);
    re_[b] = aRe_[a] + yi_[a];
    im_[b] = -aIm_[a] + yr_[a];
  }
  fft_.run(re_.data(), im_.data(), true);
  const std::int64_t reach = (m + 1) * hop_ + n_ - 1;
  if (reach - accStart_ >= std::int64_t(acc_.size())) {
    const std::int64_t valid = std::int64_t(acc_.size());
    growTo(acc_, reach - accStart_ + 1, valid);
  }
  for (int i = 0; i < n_; ++i) {
    const double w = voc_.window()[std::size_t(i)] / 1.5;
    acc_[std::size_t(m * hop_ + i - accStart_)] += re_[std::size_t(i)] * w;
    if (second) acc_[std::size_t((m + 1) * hop_ + i - accStart_)] += im_[std::size_t(i)] * w;
  }
}

void MaskStreamer::settle(std::int64_t upTo) {
  if (upTo <= outPos_) return;
  growTo(out_, outCount_ + (upTo - outPos_), outCount_);
  float q = 0;  // each output sample is rounded to single precision
  for (std::int64_t j = outPos_; j < upTo; ++j) {
    const std::int64_t at = j + n_ - accStart_;
    const double v = (at >= 0 && at < std::int64_t(acc_.size())) ? acc_[std::size_t(at)] : 0.0;
    q = float(v);
    out_[std::size_t(outCount_++)] = q;
    outEnergy_ += double(q) * double(q);
    outPeak_ = std::max(outPeak_, std::fabs(double(q)));
  }
  q = 0;
  outPos_ = upTo;
  const std::int64_t dropTo = upTo + n_;
  const std::int64_t k = dropTo - accStart_;
  if (k > 0 && k <= std::int64_t(acc_.size())) {
    std::move(acc_.begin() + k, acc_.end(), acc_.begin());
    wipe(acc_.data() + (acc_.size() - std::size_t(k)), std::size_t(k));
    accStart_ = dropTo;
  }
}

void MaskStreamer::add(std::span<const double> samples) {
  if (ended_) throw MaskFinished();
  const auto count = std::int64_t(samples.size());
  room(inCount_ + count);
  std::copy(samples.begin(), samples.end(), in_.begin() + inCount_);
  inCount_ += count;
  for (double s : samples) inEnergy_ += s * s;
  while (inStart_ + inCount_ >= (next_ + 1) * hop_) {
    pair(next_, true, inStart_ + inCount_);
    next_ += 2;
    settle(next_ * hop_ - n_);
  }
}

void MaskStreamer::addPcm16(std::span<const std::uint8_t> bytes) {
  const std::size_t count = bytes.size() / 2;
  if (scratch_.size() < count) {
    wipe(scratch_);
    scratch_.assign(count, 0.0);
  }
  for (std::size_t i = 0; i < count; ++i)
    scratch_[i] = double(std::int16_t(std::uint16_t(bytes[2 * i]) | std::uint16_t(bytes[2 * i + 1]) << 8));
  try {
    add(std::span<const double>(scratch_.data(), count));
  } catch (...) {
    wipe(scratch_.data(), count);
    throw;
  }
  wipe(scratch_.data(), count);
}

void MaskStreamer::drain(const std::function<void(std::span<const float>)>& sink) {
  if (outCount_ == 0) return;
  struct Zero {
    MaskStreamer& s;
    ~Zero() {
      wipe(s.out_.data(), std::size_t(s.outCount_));
      s.outCount_ = 0;
    }
  } zero{*this};
  sink(std::span<const float>(out_.data(), std::size_t(outCount_)));
}

void MaskStreamer::end() {
  if (ended_) throw MaskFinished();
  ended_ = true;
  const std::int64_t T = inStart_ + inCount_;
  if (T > 0) {
    const std::int64_t last = (n_ + T) / hop_;
    while (next_ <= last) {
      pair(next_, next_ + 1 <= last, T);
      next_ += 2;
    }
    settle(T);
  }
  wipe(in_);
  wipe(acc_);
}

double MaskStreamer::gain() const {
  if (outPeak_ < kSilentPeak) return 0.0;
  double g = outEnergy_ > 0 ? std::sqrt(inEnergy_ / outEnergy_) : 0.0;
  if (outPeak_ * g > kOutLimit) g = kOutLimit / outPeak_;
  return g;
}

void MaskStreamer::clear() {
  wipe(in_);
  wipe(acc_);
  wipe(out_);
  wipe(scratch_);
  voc_.zero();
  for (auto* v : {&re_, &im_, &aRe_, &aIm_, &bRe_, &bIm_, &yr_, &yi_}) wipe(*v);
  inCount_ = 0;
  outCount_ = 0;
}

// ---- files -------------------------------------------------------------------------------

std::string _prePath(const std::string& path) {
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0)
    return path.substr(0, path.size() - 4) + "_f.wav";
  return path + ".f";
}

std::span<std::uint8_t> _readFull(rt::OpenFile& file, std::int64_t count, std::vector<std::uint8_t>& buffer) {
  if (std::int64_t(buffer.size()) < count) {
    wipe(buffer);
    buffer.assign(std::size_t(count), 0);
  }
  std::int64_t got = 0;
  while (got < count) {
    const std::int64_t n = file.readInto(buffer.data() + got, count - got);
    if (n <= 0) throw rt::FileSystemError("short read", file.path());
    got += n;
  }
  return {buffer.data(), std::size_t(count)};
}

void _shredSync(const std::string& path) {
  try {
    const auto type = rt::typeOf(path, false);
    if (type == rt::EntityType::notFound) return;
    bool overwritten = false;
    if (type == rt::EntityType::file) {
      try {
        auto f = rt::file(path);
        auto open = f->open(rt::FileMode::append);
        const std::int64_t len = open->length();
        open->setPosition(0);
        std::vector<std::uint8_t> zeros(std::size_t(std::min<std::int64_t>(len, kCopyBlock)), 0);
        for (std::int64_t left = len; left > 0;) {
          const std::int64_t n = std::min<std::int64_t>(left, kCopyBlock);
          open->write(zeros.data(), n);
          left -= n;
        }
        open->flush();
        open->close();
        overwritten = true;
      } catch (...) {
      }
    }
    (void)overwritten;
    try {
      rt::file(path)->remove();
    } catch (...) {
      try {
        rt::directory(path)->remove(false);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

// ---- the writer -----------------------------------------------------------------------------

MaskOut::MaskOut(std::string finalPath, int rate, MaskDraw draw)
    : finalPath_(std::move(finalPath)), streamer_(rate, draw), floats_(std::size_t(kPiece), 0.0f) {
  pre_ = rt::file(_prePath(finalPath_))->open(rt::FileMode::write);
}

MaskOut::~MaskOut() { drop(); }

void MaskOut::write(std::span<const float> samples) {
  bytes_.resize(std::size_t(kPiece) * 4);
  for (std::size_t at = 0; at < samples.size(); at += std::size_t(kPiece)) {
    const std::size_t n = std::min<std::size_t>(samples.size() - at, std::size_t(kPiece));
    for (std::size_t i = 0; i < n; ++i) {
      floats_[i] = samples[at + i];
      std::uint32_t u;
      std::memcpy(&u, &floats_[i], 4);
      for (int b = 0; b < 4; ++b) bytes_[i * 4 + std::size_t(b)] = std::uint8_t(u >> (8 * b));
    }
    pre_->write(bytes_.data(), std::int64_t(n * 4));
    wipe(floats_.data(), n);
    wipe(bytes_.data(), n * 4);
  }
}

void MaskOut::add(std::span<const double> samples) {
  streamer_.add(samples);
  streamer_.drain([this](std::span<const float> s) { write(s); });
}

void MaskOut::addPcm16(std::span<const std::uint8_t> bytes) {
  streamer_.addPcm16(bytes);
  streamer_.drain([this](std::span<const float> s) { write(s); });
}

void MaskOut::copy(rt::OpenFile& from, rt::OpenFile& to, std::int64_t count) {
  std::vector<std::uint8_t> block;
  from.setPosition(0);
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min(left, kCopyBlock);
    auto got = _readFull(from, n, block);
    to.write(got.data(), n);
    left -= n;
  }
  wipe(block);
}

void MaskOut::finish(rt::OpenFile& input, std::int64_t dataOffset, std::int64_t frames, int channels) {
  streamer_.end();
  streamer_.drain([this](std::span<const float> s) { write(s); });
  const double g = streamer_.gain();
  pre_->flush();
  pre_->setPosition(0);
  auto out = rt::file(finalPath_)->open(rt::FileMode::write);
  std::vector<std::uint8_t> pcm;
  try {
    copy(input, *out, dataOffset);
    const std::int64_t total = streamer_.produced();
    pcm.assign(std::size_t(kPiece) * std::size_t(channels) * 2, 0);
    std::vector<std::uint8_t> raw;
    for (std::int64_t done = 0; done < total;) {
      const std::int64_t n = std::min(total - done, kPiece);
      auto got = _readFull(*pre_, n * 4, raw);
      for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t u = std::uint32_t(got[std::size_t(4 * i)]) | std::uint32_t(got[std::size_t(4 * i + 1)]) << 8 |
                                std::uint32_t(got[std::size_t(4 * i + 2)]) << 16 |
                                std::uint32_t(got[std::size_t(4 * i + 3)]) << 24;
        float x;
        std::memcpy(&x, &u, 4);
        floats_[std::size_t(i)] = x;
        const double y = std::clamp(roundAway(double(x) * g), -32767.0, 32767.0);
        for (int c = 0; c < channels; ++c) putLe16(pcm.data() + std::size_t((i * channels + c) * 2), std::int16_t(y));
      }
      wipe(floats_.data(), std::size_t(n));
      wipe(raw);
      out->write(pcm.data(), n * channels * 2);
      done += n;
    }
    wipe(pcm);
    const auto riff = std::uint32_t(std::uint64_t(frames) * std::uint64_t(channels) * 2 + std::uint64_t(dataOffset) - 8);
    std::uint8_t size[4] = {std::uint8_t(riff), std::uint8_t(riff >> 8), std::uint8_t(riff >> 16),
                            std::uint8_t(riff >> 24)};
    out->setPosition(4);
    out->write(size, 4);
    out->flush();
    out->close();
  } catch (...) {
    wipe(pcm);
    try {
      out->close();
    } catch (...) {
    }
    throw;
  }
}

void MaskOut::drop() {
  if (dropped_) return;
  dropped_ = true;
  if (pre_) {
    try {
      pre_->close();
    } catch (...) {
    }
  }
  _shredSync(_prePath(finalPath_));
  wipe(floats_);
  wipe(bytes_);
  streamer_.clear();
}

}  // namespace velmo::voice
