/*
 * Carries microphone samples from the audio system's callback to the session as base64 PCM text
 * frames. start_mic_capture launches a detached thread, which opens the stream and then loops over
 * a bounded queue; the stream's callback feeds MicSampler, which mixes to mono, cuts chunks,
 * resamples them and queues them. For each chunk the loop asks the session's hooks whether to
 * send, drop or stop. The queue is what the two threads share, guarded by its own mutex, and
 * stream failures reach the loop through it too.
 */
#include "live/mic_capture.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/encoding.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"

namespace dorv::live {

namespace {
constexpr const char* kTarget = "app_lib::realtime";
// The tag of this layer's log lines.
constexpr const char* kTag = "pulse";
}  // namespace

// Does not wait for room: the new chunk is dropped when the queue is full or the receiver gone,
// because the caller is the audio callback, which must not stall behind a slow session.
bool MicChunkQueue::try_send(PcmChunk chunk) {
  {
    std::lock_guard lock(mutex_);
    if (!receiver_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(chunk));
  }
  ready_.notify_one();
  return true;
}

// A failure outranks chunks still queued, while queued chunks are drained before Disconnected is
// reported. A wait of zero or less only polls.
MicChunkQueue::Received MicChunkQueue::receive_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return failure_ || !items_.empty() || senders_ == 0; };
  if (wait.count() > 0) ready_.wait_until(lock, std::chrono::steady_clock::now() + wait, ready);
  if (failure_) return Failed{*failure_};
  if (!items_.empty()) {
    PcmChunk chunk = std::move(items_.front());
    items_.pop_front();
    return chunk;
  }
  if (senders_ == 0) return Disconnected{};
  return TimedOut{};
}

// The first error is kept, since later ones tend to follow from it. receive_for copies it out, so
// each later call reports it again.
void MicChunkQueue::fail(std::string error) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
  }
  ready_.notify_all();
}

void MicChunkQueue::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

void MicChunkQueue::drop_sender() {
  {
    std::lock_guard lock(mutex_);
    --senders_;
  }
  // Wakes a receiver that is waiting with nothing queued, so it sees the count reach zero now and
  // not at its time-out.
  ready_.notify_all();
}

void MicChunkQueue::drop_receiver() {
  std::lock_guard lock(mutex_);
  receiver_ = false;
  items_.clear();
}

std::size_t MicChunkQueue::size() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// Input samples that span kChunkBase samples at the output rate, rounded down. The product is
// taken in 64 bits so a high rate cannot wrap it.
std::size_t chunk_input_threshold(std::uint32_t input_rate) {
  return static_cast<std::size_t>(std::uint64_t{input_rate} * kChunkBase / kOutputRate);
}

// The two halves scale apart because int16 reaches one step further below zero: -1.0 gives -32768,
// 1.0 gives 32767, and 0.5 gives 16383.5, rounded to 16384. `value` must not be NaN, which
// clamping does not remove.
std::int16_t to_pcm16(double value) {
  double v = std::clamp(value, -1.0, 1.0);
  v = v < 0 ? v * 32768.0 : v * 32767.0;
  v = std::round(v);  // halves away from zero
  return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Linear interpolation at input positions 0, r, 2r and so on, each chunk on its own. With r = 2,
// five samples give round(2.5) = 3 outputs, taken from x[0], x[2] and x[4]. With r = 0.5, three
// samples give six, and the last, at position 2.5, repeats x[2] because there is no x[3] to blend
// with.
PcmChunk resample_chunk(std::span<const float> x, std::uint32_t input_rate) {
  PcmChunk out;
  if (x.empty() || input_rate == 0) return out;
  double r = static_cast<double>(input_rate) / kOutputRate;
  auto count = static_cast<std::size_t>(std::max(1.0, std::round(static_cast<double>(x.size()) / r)));
  std::size_t last = x.size() - 1;
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    double p = r * static_cast<double>(i);
    auto k = static_cast<std::size_t>(std::floor(p));
    double f = p - static_cast<double>(k);
    k = std::min(k, last);
    double value = (1.0 - f) * static_cast<double>(x[k]) + f * static_cast<double>(x[std::min(k + 1, last)]);
    out[i] = to_pcm16(value);
  }
  return out;
}

double pcm_level(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (auto s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  // The divisor of at least 1 makes an empty chunk level 0. The cap is needed because a chunk of
  // nothing but -32768 comes out just above 1.
  double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(samples.size(), 1)));
  return std::min(rms / 32767.0, 1.0);
}

double pcm_bytes_level(std::span<const std::uint8_t> bytes) {
  // Pairs are read low byte first; an odd last byte is ignored.
  std::size_t n = bytes.size() / 2;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    sum += static_cast<double>(s) * static_cast<double>(s);
  }
  double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(n, 1)));
  return std::min(rms / 32767.0, 1.0);
}

std::string audio_append_frame(std::span<const std::uint8_t> pcm_bytes) {
  std::string frame = R"({"type":"input_audio_buffer.append","audio":")";
  frame += base64_encode(pcm_bytes);
  frame += "\"}";
  return frame;
}

std::string audio_append_frame(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Written low byte first whatever the host's byte order: -2 is 0xFFFE and goes out as FE FF.
    auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return audio_append_frame(std::span<const std::uint8_t>(bytes));
}

MicSampler::MicSampler(std::shared_ptr<MicChunkQueue> queue, std::uint16_t channels, std::uint32_t input_rate)
    : sender_(std::move(queue)), channels_(std::max<std::uint16_t>(channels, 1)), input_rate_(input_rate),
      threshold_(chunk_input_threshold(input_rate)) {
  // Room for two full chunks, so that appending on the audio thread seldom has to allocate.
  pending_.reserve(threshold_ * 2 + 2);
}

namespace {
// A NaN would reach the integer conversion, and an infinity turns into one when mixed or
// interpolated (inf - inf, 0 * inf).
float finite_sample(float v) {
  if (std::isnan(v)) return 0.0f;
  if (std::isinf(v)) return v > 0 ? 1.0f : -1.0f;
  return v;
}
}  // namespace

void MicSampler::on_mic_samples(std::span<const float> interleaved) {
  if (channels_ == 1) {
    for (float v : interleaved) pending_.push_back(finite_sample(v));
  } else {
    // Integer division drops an incomplete last frame, which would otherwise be read past the
    // block's end.
    std::size_t frames = interleaved.size() / channels_;
    for (std::size_t f = 0; f < frames; ++f) {
      float sum = 0;
      for (std::size_t c = 0; c < channels_; ++c) sum += finite_sample(interleaved[f * channels_ + c]);
      pending_.push_back(sum / static_cast<float>(channels_));
    }
  }
  // One block may complete several chunks, and the rest waits for the next block. With threshold_
  // 4, twelve pending samples give two chunks of five and leave two.
  while (pending_.size() > threshold_) {
    std::span<const float> take(pending_.data(), threshold_ + 1);
    sender_.try_send(resample_chunk(take, input_rate_));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(threshold_ + 1));
  }
}

Result<MicStart> prepare_microphone(platform::AudioInput& input) {
  auto found = input.default_input_device();
  if (!found) return fail(found.error());
  if (!*found) return fail(kNoInputDevice);
  const platform::AudioDevice& device = **found;
  auto config = input.default_input_config(device);
  if (!config) return fail("Impossible de lire la config micro par défaut: " + config.error());
  if (config->format != platform::SampleFormat::f32) {
    return fail("Format d'échantillon micro non supporté: " + platform::sample_format_name(config->format));
  }
  return MicStart{device, *config};
}

// A session that is already inactive ended by other means, so nothing is announced. Otherwise the
// pages are told before the close is queued.
void handle_mic_capture_failure(const AudioSourceHooks& hooks) {
  SessionAtEnd at = hooks.session_at_end ? hooks.session_at_end() : SessionAtEnd{};
  if (!at.active) return;
  log::warn(kTarget, "{}: capture micro native indisponible, session arrêtée", kTag);
  if (hooks.emit_capture_ended) hooks.emit_capture_ended();
  if (at.queue_close) at.queue_close();
}

void run_mic_capture(std::shared_ptr<platform::AudioInput> input, MicStart start, std::shared_ptr<MicChunkQueue> queue,
                     AudioSourceHooks hooks, MicCaptureTimings timings) {
  auto finish = [&] {
    queue->drop_receiver();
    if (hooks.finished) hooks.finished();
  };
  auto sampler = std::make_shared<MicSampler>(queue, start.config.channels, start.config.sample_rate);
  platform::AudioInputCallbacks callbacks;
  callbacks.on_samples = [sampler](std::span<const float> block) { sampler->on_mic_samples(block); };
  callbacks.on_error = [](const std::string& error) { log::error(kTarget, "{}: erreur du flux micro: {}", kTag, error); };
  // On the audio system's thread: the capture thread ends the session.
  callbacks.on_failure = [queue](const std::string& error) { queue->fail(error); };
  auto stream = input->build_input_stream(start.device, start.config, std::move(callbacks));
  // A reference kept here would hold the sender count above zero after the stream let go, and the
  // loop would not see Disconnected.
  sampler.reset();  // the stream owns the sending end now
  if (!stream) {
    log::error(kTarget, "{}: échec de création du flux micro: {}", kTag, stream.error());
    handle_mic_capture_failure(hooks);
    finish();
    return;
  }
  if (auto started = (*stream)->start(); !started) {
    log::error(kTarget, "{}: échec du démarrage du flux micro: {}", kTag, started.error());
    stream->reset();
    handle_mic_capture_failure(hooks);
    finish();
    return;
  }
  auto started_at = std::chrono::steady_clock::now();
  bool audio_seen = false;
  bool warned = false;
  for (;;) {
    auto received = queue->receive_for(timings.receive_wait);
    if (auto* chunk = std::get_if<PcmChunk>(&received)) {
      AudioGate gate = hooks.admit_chunk ? hooks.admit_chunk() : AudioGate{};
      if (gate.kind == AudioGate::Kind::broken || gate.kind == AudioGate::Kind::inactive) break;
      // Paused or without a sending end, the chunk is discarded, but it proves the microphone
      // delivers, so the no-signal warning stays off.
      if (gate.kind != AudioGate::Kind::send) {
        audio_seen = true;
        continue;
      }
      if (hooks.emit_level) hooks.emit_level(pcm_level(*chunk));
      if (!gate.send || !gate.send(audio_append_frame(std::span<const std::int16_t>(*chunk)))) {
        log::warn(kTarget, "{}: échec d'envoi sur le WebSocket", kTag);
        break;
      }
      audio_seen = true;
    } else if (std::holds_alternative<MicChunkQueue::TimedOut>(received)) {
      // With no chunks arriving, the time-out is where the loop learns that the session is over.
      if (!hooks.session_active || !hooks.session_active()) break;
      if (!audio_seen && !warned && std::chrono::steady_clock::now() - started_at > timings.no_signal_limit) {
        log::warn(kTarget,
                  "{}: aucun audio micro reçu après 5s — le device par défaut ne délivre peut-être aucun échantillon",
                  kTag);
        if (hooks.emit_no_signal) hooks.emit_no_signal();
        warned = true;
      }
    } else if (auto* failed = std::get_if<MicChunkQueue::Failed>(&received)) {
      // A stream that stopped for good ends the session, as a failed start does, instead of silence.
      log::error(kTarget, "{}: erreur du flux micro: {}", kTag, failed->error);
      handle_mic_capture_failure(hooks);
      break;
    } else {
      break;
    }
  }
  log::info(kTarget, "{}: boucle de capture micro terminée", kTag);
  // The stream goes before finish(), so `finished` reports a capture already torn down.
  stream->reset();
  finish();
}

// Success means only that the thread was launched. Failures to open or start the stream come
// later, through the hooks.
Status start_mic_capture(std::shared_ptr<platform::AudioInput> input, MicStart start, AudioSourceHooks hooks,
                         MicCaptureTimings timings) {
  auto queue = std::make_shared<MicChunkQueue>(kMicQueueCapacity);
  try {
    std::thread thread([input = std::move(input), start = std::move(start), queue, hooks = std::move(hooks),
                        timings]() mutable {
      run_mic_capture(std::move(input), std::move(start), std::move(queue), std::move(hooks), timings);
    });
    // Must precede detach(), after which the handle no longer names the thread.
    pthread_setname_np(thread.native_handle(), "mic-capture");
    thread.detach();
  } catch (const std::system_error& e) {
    return fail(std::string("Impossible de démarrer le thread de capture micro: ") + e.what());
  }
  return {};
}

}  // namespace dorv::live
