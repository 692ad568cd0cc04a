#include "pulse_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pulse_connection.h"

using namespace pulse_room;

namespace {

// Under the connection's lock, as every stream is.
struct volume_state {
  // The streams' volume as far as the player knows: what the server told
  // last, or what the user asked since.
  int percent = 100;
  bool muted = false;
  // The user asked in this run: a new stream opens at that, not at what
  // the server would restore.
  bool asked = false;
  // Counts the user's changes: a look asked before the latest one may tell
  // a volume that is already replaced.
  unsigned sets = 0;
  void (*told)(int percent, bool muted) = nullptr;
};

volume_state& volume = *new volume_state;

// The percent the sound settings show for the stream (pactl, pavucontrol,
// GNOME, KDE): of the server's normal volume, on its cubic scale, not a
// linear factor of the samples. The loudest channel, as a mixer's slider.
int percent_of(const pa_cvolume& levels) {
  return static_cast<int>(std::lround(pulse.cvolume_max(&levels) * 100.0 / PA_VOLUME_NORM));
}

pa_cvolume levels_of(unsigned channels) {
  pa_cvolume levels;
  pulse.cvolume_set(&levels, channels, static_cast<pa_volume_t>(std::lround(
                                           std::max(volume.percent, 0) / 100.0 * PA_VOLUME_NORM)));
  return levels;
}

void on_info(pa_context* context, const pa_sink_input_info* info, int eol, void* asked_at) {
  if (eol || !info || info->client != pulse.context_index(context)) return;
  if (static_cast<unsigned>(reinterpret_cast<uintptr_t>(asked_at)) != volume.sets) return;
  int percent = percent_of(info->volume);
  bool muted = info->mute != 0;
  if (percent == volume.percent && muted == volume.muted) return;
  volume.percent = percent;
  volume.muted = muted;
  if (volume.told) volume.told(volume.percent, volume.muted);
}

void on_change(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void*) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) return;
  auto asked_at = reinterpret_cast<void*>(static_cast<uintptr_t>(volume.sets));
  if (pa_operation* o = pulse.sink_input_info(context, index, on_info, asked_at))
    pulse.operation_unref(o);
}

}  // namespace

void volume_tell_to(void (*told)(int percent, bool muted)) { volume.told = told; }

void volume_watch() {
  pulse.subscribe_callback(conn.context, on_change, nullptr);
  if (pa_operation* o = pulse.subscribe(conn.context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr,
                                        nullptr))
    pulse.operation_unref(o);
}

const pa_cvolume* volume_to_open(unsigned channels, pa_cvolume* levels,
                                 pa_stream_flags_t* flags) {
  if (!volume.asked) return nullptr;
  *flags = static_cast<pa_stream_flags_t>(
      *flags | (volume.muted ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED));
  *levels = levels_of(channels);
  return levels;
}

void volume_set(stream* s, int percent, bool mute) {
  volume.asked = true;
  bool new_level = percent != volume.percent, new_mute = mute != volume.muted;
  if (!new_level && !new_mute) return;
  volume.percent = percent;
  volume.muted = mute;
  ++volume.sets;
  if (!s || stream_over(s)) return;
  uint32_t index = pulse.stream_index(s->server);
  pa_operation* o = nullptr;
  if (new_level) {
    pa_cvolume levels = levels_of(s->channels);
    o = pulse.set_volume(conn.context, index, &levels, nullptr, nullptr);
    if (o) pulse.operation_unref(o);
  }
  // A mute of its own, as a mixer's: the level is kept for the unmute,
  // and the server keeps both for the next run.
  if (new_mute && (o = pulse.set_mute(conn.context, index, mute ? 1 : 0, nullptr, nullptr)))
    pulse.operation_unref(o);
}
