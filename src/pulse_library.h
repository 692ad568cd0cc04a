// libpulse, loaded when first asked for, on the thread that asks while
// libVLC starts: linked in, it and the twenty libraries it needs cost
// every start a millisecond or two before main.
#pragma once

#include <pulse/pulseaudio.h>

// Each call the output makes: libpulse's name, and the field it is kept in.
#define TARVOLIN_PULSE_CALLS(X) \
  X(pa_threaded_mainloop_new, loop_new) \
  X(pa_threaded_mainloop_free, loop_free) \
  X(pa_threaded_mainloop_start, loop_start) \
  X(pa_threaded_mainloop_stop, loop_stop) \
  X(pa_threaded_mainloop_lock, lock) \
  X(pa_threaded_mainloop_unlock, unlock) \
  X(pa_threaded_mainloop_wait, wait) \
  X(pa_threaded_mainloop_signal, signal) \
  X(pa_threaded_mainloop_get_api, api) \
  X(pa_context_new, context_new) \
  X(pa_context_connect, connect) \
  X(pa_context_disconnect, disconnect) \
  X(pa_context_unref, context_unref) \
  X(pa_context_get_state, context_state) \
  X(pa_context_errno, context_errno) \
  X(pa_context_set_state_callback, context_callback) \
  X(pa_context_get_server_info, server_info) \
  X(pa_context_rttime_new, timer_new) \
  X(pa_rtclock_now, rtclock_now) \
  X(pa_strerror, strerror) \
  X(pa_stream_connect_playback, stream_connect) \
  X(pa_stream_disconnect, stream_disconnect) \
  X(pa_stream_unref, stream_unref) \
  X(pa_stream_get_state, stream_state) \
  X(pa_stream_set_state_callback, stream_state_callback) \
  X(pa_stream_set_write_callback, stream_write_callback) \
  X(pa_stream_writable_size, writable_size) \
  X(pa_stream_write, write) \
  X(pa_stream_flush, flush) \
  X(pa_stream_cork, cork) \
  X(pa_stream_new_with_proplist, stream_new_with_properties) \
  X(pa_stream_proplist_update, update_properties) \
  X(pa_proplist_new, properties_new) \
  X(pa_proplist_sets, properties_set) \
  X(pa_proplist_free, properties_free) \
  X(pa_stream_get_index, stream_index) \
  X(pa_context_set_sink_input_volume, set_volume) \
  X(pa_context_set_sink_input_mute, set_mute) \
  X(pa_context_get_sink_input_info, sink_input_info) \
  X(pa_context_set_subscribe_callback, subscribe_callback) \
  X(pa_context_subscribe, subscribe) \
  X(pa_context_get_index, context_index) \
  X(pa_cvolume_max, cvolume_max) \
  X(pa_cvolume_set, cvolume_set) \
  X(pa_stream_drain, drain) \
  X(pa_stream_trigger, trigger) \
  X(pa_stream_get_timing_info, timing_info) \
  X(pa_stream_update_timing_info, update_timing) \
  X(pa_stream_update_sample_rate, update_rate) \
  X(pa_stream_set_buffer_attr, set_buffer_attr) \
  X(pa_operation_get_state, operation_state) \
  X(pa_operation_unref, operation_unref)

struct pulse_calls {
#define TARVOLIN_PULSE_FIELD(function, field) decltype(&function) field;
  TARVOLIN_PULSE_CALLS(TARVOLIN_PULSE_FIELD)
#undef TARVOLIN_PULSE_FIELD
};

extern pulse_calls pulse;

// Loads libpulse and every call above; false when any is missing.
bool load_pulse();
