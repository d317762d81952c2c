#pragma once
// The voice changer's signal chain: a phase vocoder on 75 %-overlapping Hann
// frames that raises the pitch (3 to 4.2 semitones) and the formants (15 to
// 20 %) of a note, with peak-locked phases, a cepstral spectral envelope and a
// band-pass on the output bins. Two real frames share one complex FFT of our
// own. Samples are fed in pieces of any size; the output has exactly as many
// samples as the input, aligned with it, and does not depend on the pieces.
//
// The writer sends the unscaled output to a raw float file beside the target
// and, once the input has ended, writes the 16-bit WAV with one gain that
// gives the input's loudness without clipping. Every buffer that held audio is
// zero-filled when it is shifted, replaced, drained or dropped.
//
// Sample values are 16-bit PCM values as doubles (-32,768 … 32,767).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/files.h"

namespace velmo::voice {

// The random choices of one note.
struct MaskDraw {
  double pitchRatio = 1.0;    // 2^((3 + 1.2 u1) / 12)
  double formantRatio = 1.0;  // 1.15 + 0.05 u2
  double wobbleRate = 0.0;    // 0.18 + 0.2 u3, cycles per second
  double wobblePhase = 0.0;   // 2π u4
  // Four successive draws in [0, 1) from the source.
  static MaskDraw from(const std::function<double()>& random);
};

// An in-place complex radix-2 FFT (decimation in time) of a power-of-two size.
class MaskFft {
 public:
  explicit MaskFft(int n);
  // Forward (twiddles cos θ − j sin θ) or inverse (cos θ + j sin θ, then / n).
  void run(double* re, double* im, bool inverse) const;
  int size() const { return n_; }

 private:
  int n_;
  std::vector<std::int32_t> rev_;
  std::vector<double> cos_, sin_;
};

// The per-frame spectral work of one note at one sample rate.
class Vocoder {
 public:
  Vocoder(int rate, MaskDraw draw);
  // Processes one frame's half + 1 analysis bins in place (position p in input
  // samples); the envelope is recomputed when newEnvelope is set.
  void frame(double* re, double* im, std::int64_t position, bool newEnvelope);
  void zero();

  int rate() const { return rate_; }
  int n() const { return n_; }
  int hop() const { return hop_; }
  int half() const { return half_; }
  int lifter() const { return lifter_; }
  int coarse() const { return coarse_; }
  const std::vector<double>& window() const { return win_; }
  const std::vector<double>& band() const { return band_; }

 private:
  void envelope();

  int rate_;
  MaskDraw draw_;
  int n_, hop_, half_, lifter_, coarse_;
  double expct_;
  std::vector<double> win_, band_, cq_, cb_;
  std::vector<double> lastRe_, lastIm_, mag_, env_, yr_, yi_, turn_, lastTurn_;
  std::vector<double> logc_, envc_, cep_;
  std::vector<std::int32_t> peaks_;
};

// The state error of a streamer fed after its end ("finished").
class MaskFinished : public std::logic_error {
 public:
  MaskFinished() : std::logic_error("finished") {}
};

// The streaming front end of one note.
class MaskStreamer {
 public:
  MaskStreamer(int rate, MaskDraw draw);
  ~MaskStreamer();
  MaskStreamer(const MaskStreamer&) = delete;
  MaskStreamer& operator=(const MaskStreamer&) = delete;

  void add(std::span<const double> samples);
  // Signed 16-bit little-endian samples; an odd last byte is ignored.
  void addPcm16(std::span<const std::uint8_t> bytes);
  // Hands the waiting output to the sink, then zero-fills it (also when the sink throws).
  void drain(const std::function<void(std::span<const float>)>& sink);
  // Flushes the tail: the output then holds one sample per input sample.
  void end();
  // The gain that gives the input's energy, limited so the peak stays at 0.95
  // of full scale; 0 when the output is only rounding residue.
  double gain() const;
  void clear();

  bool ended() const { return ended_; }
  std::int64_t produced() const { return outPos_; }
  const Vocoder& vocoder() const { return voc_; }

 private:
  void room(std::int64_t need);
  void pair(std::int64_t m, bool second, std::int64_t knownEnd);
  void settle(std::int64_t upTo);
  double sampleAt(std::int64_t index, std::int64_t knownEnd) const;

  Vocoder voc_;
  int n_, hop_, half_;
  MaskFft fft_;
  std::vector<double> re_, im_, aRe_, aIm_, bRe_, bIm_, yr_, yi_;
  std::vector<double> in_;
  std::int64_t inStart_ = 0, inCount_ = 0;
  std::vector<double> acc_;
  std::int64_t accStart_ = 0;
  std::vector<float> out_;
  std::int64_t outCount_ = 0;
  std::vector<double> scratch_;
  std::int64_t outPos_ = 0;
  std::int64_t next_ = 0;
  double inEnergy_ = 0, outEnergy_ = 0, outPeak_ = 0;
  bool ended_ = false;
};

// The raw float file of an output: ".wav" (case-sensitive) becomes "_f.wav",
// any other path gets ".f".
std::string _prePath(const std::string& path);
// Exactly count bytes from the file's position (into buffer when given); fails
// with the file-system error "short read" when the file ends first.
std::span<std::uint8_t> _readFull(rt::OpenFile& file, std::int64_t count, std::vector<std::uint8_t>& buffer);
// Overwrites a regular file with zeros, then deletes it; a link or folder is
// only deleted; nothing there, nothing done. Never fails.
void _shredSync(const std::string& path);

// The writer of one note: the masked samples go to the raw float file, and
// finish writes the 16-bit WAV at the final path.
class MaskOut {
 public:
  MaskOut(std::string finalPath, int rate, MaskDraw draw);
  ~MaskOut();
  MaskOut(const MaskOut&) = delete;
  MaskOut& operator=(const MaskOut&) = delete;

  void add(std::span<const double> samples);
  void addPcm16(std::span<const std::uint8_t> bytes);
  // Writes the WAV: the input's first dataOffset bytes, then every sample,
  // scaled, into each of the channels, and the RIFF size.
  void finish(rt::OpenFile& input, std::int64_t dataOffset, std::int64_t frames, int channels);
  // Closes and shreds the raw float file; once only.
  void drop();
  // Samples masked so far.
  std::int64_t position() const { return streamer_.produced(); }
  const std::string& finalPath() const { return finalPath_; }

 private:
  void write(std::span<const float> samples);
  static void copy(rt::OpenFile& from, rt::OpenFile& to, std::int64_t count);

  std::string finalPath_;
  MaskStreamer streamer_;
  std::unique_ptr<rt::OpenFile> pre_;
  std::vector<float> floats_;
  std::vector<std::uint8_t> bytes_;
  bool dropped_ = false;
};

}  // namespace velmo::voice
