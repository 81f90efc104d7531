#pragma once
// Microphone capture: the default input device turned into 16-bit mono PCM at 24,000 Hz in chunks
// of about 4,096 samples. The audio system's callback mixes, resamples and converts, and offers each
// chunk to a bounded queue without waiting; the "mic-capture" thread takes the chunks, asks the
// session whether to send them, and queues them as append messages.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "live/audio_source.hpp"
#include "platform/audio_input.hpp"

namespace dorv::live {

inline constexpr std::uint32_t kOutputRate = 24000;
inline constexpr std::uint32_t kChunkBase = 4096;
inline constexpr std::size_t kMicQueueCapacity = 8;
inline constexpr const char* kMicLevelEvent = "realtime:mic-level";
inline constexpr const char* kMicNoSignalEvent = "realtime:mic-no-signal";
inline constexpr const char* kMicCaptureFailedEvent = "realtime:mic-capture-failed";
inline constexpr const char* kNoInputDevice = "Aucun périphérique d'entrée audio disponible";

using PcmChunk = std::vector<std::int16_t>;

// The bounded chunk queue between the audio callback and the capture thread.
class MicChunkQueue {
 public:
  explicit MicChunkQueue(std::size_t capacity = kMicQueueCapacity) : capacity_(capacity) {}
  // Without waiting; false when full or when the receiver is gone (the chunk is dropped).
  bool try_send(PcmChunk chunk);
  struct TimedOut {};
  struct Disconnected {};
  struct Failed {
    std::string error;
  };
  using Received = std::variant<PcmChunk, TimedOut, Disconnected, Failed>;
  Received receive_for(std::chrono::milliseconds wait);
  // The stream has ended for good: the receiver learns it before any chunk still waiting.
  void fail(std::string error);
  void add_sender();
  void drop_sender();
  void drop_receiver();
  std::size_t size();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PcmChunk> items_;
  std::size_t capacity_;
  std::size_t senders_ = 0;
  bool receiver_ = true;
  std::optional<std::string> failure_;
};

// One sending end; the queue learns that no sender is left when the last one goes.
class MicChunkSender {
 public:
  explicit MicChunkSender(std::shared_ptr<MicChunkQueue> queue) : queue_(std::move(queue)) { queue_->add_sender(); }
  ~MicChunkSender() { queue_->drop_sender(); }
  MicChunkSender(const MicChunkSender&) = delete;
  MicChunkSender& operator=(const MicChunkSender&) = delete;
  bool try_send(PcmChunk chunk) { return queue_->try_send(std::move(chunk)); }

 private:
  std::shared_ptr<MicChunkQueue> queue_;
};

// Resampling and conversion of one chunk, on their own for tests and benchmarks.
std::size_t chunk_input_threshold(std::uint32_t input_rate);  // T
PcmChunk resample_chunk(std::span<const float> x, std::uint32_t input_rate);
std::int16_t to_pcm16(double value);
// Root mean square over 32,767, capped at 1.
double pcm_level(std::span<const std::int16_t> samples);
// The same level over the first n/2 little-endian samples of raw bytes.
double pcm_bytes_level(std::span<const std::uint8_t> bytes);
// {"type":"input_audio_buffer.append","audio":<base64 of the bytes>}
std::string audio_append_frame(std::span<const std::uint8_t> pcm_bytes);
std::string audio_append_frame(std::span<const std::int16_t> samples);

// The data callback's own state, owned by the stream.
class MicSampler {
 public:
  MicSampler(std::shared_ptr<MicChunkQueue> queue, std::uint16_t channels, std::uint32_t input_rate);
  void on_mic_samples(std::span<const float> interleaved);

 private:
  MicChunkSender sender_;
  std::vector<float> pending_;
  std::uint16_t channels_;
  std::uint32_t input_rate_;
  std::size_t threshold_;
};

struct MicCaptureTimings {
  std::chrono::milliseconds receive_wait{500};
  std::chrono::milliseconds no_signal_limit{5000};
};

struct MicStart {
  platform::AudioDevice device;
  platform::AudioInputConfig config;
};

// The opening's checks: default device, its configuration, 32-bit float. The error is the text of
// the failed check.
Result<MicStart> prepare_microphone(platform::AudioInput& input);

// After a stream that could not be built or started: ends an active session.
void handle_mic_capture_failure(const AudioSourceHooks& hooks);

// The thread body: builds and starts the stream, then forwards chunks until the session ends.
void run_mic_capture(std::shared_ptr<platform::AudioInput> input, MicStart start, std::shared_ptr<MicChunkQueue> queue,
                     AudioSourceHooks hooks, MicCaptureTimings timings = {});

// Creates the queue and the detached "mic-capture" thread; the error is the thread's failure text.
Status start_mic_capture(std::shared_ptr<platform::AudioInput> input, MicStart start, AudioSourceHooks hooks,
                         MicCaptureTimings timings = {});

}  // namespace dorv::live
