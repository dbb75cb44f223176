/* The demux module: stream files recognised by their content, decoded by
 * libopxdec into one mono 16-bit audio elementary stream. */
/* vlc_common.h comes first: the others lean on it. */
// clang-format off
#include <vlc_common.h>
#include <vlc_aout.h>
#include <vlc_demux.h>
#include <vlc_plugin.h>
// clang-format on

#include "stream_source.h"

typedef struct demux_sys_t {
  opx_stream* stream; /* null for a file that begins as a stream but is refused */
  opx_error refusal;
  es_out_id_t* es;
  uint32_t rate;
  uint64_t samples; /* what a read from the start delivers, or OPX_UNKNOWN */
  bool can_seek;
  size_t block_frames;
  /* VLC's audio output takes no rate below 4000 Hz: a slower stream is
   * sent at a multiple of its rate, each sample held for `repeat` frames. */
  unsigned repeat;
} demux_sys_t;

enum { kLowestOutputRate = 4000 };

static mtime_t SampleTime(const demux_sys_t* sys, uint64_t sample) {
  return (mtime_t)(sample * CLOCK_FREQ / sys->rate);
}

/* The first sample at or after `time`, so that the block's time is never
 * before a precise seek's target (VLC drops blocks that start before it). */
static uint64_t SampleAt(const demux_sys_t* sys, mtime_t time) {
  if (time <= 0) return 0;
  return ((uint64_t)time * sys->rate + CLOCK_FREQ - 1) / CLOCK_FREQ;
}

static int Demux(demux_t* demux) {
  demux_sys_t* sys = demux->p_sys;
  block_t* block = block_Alloc(sys->block_frames * sys->repeat * sizeof(int16_t));
  if (block == NULL) return VLC_DEMUXER_EGENERIC;
  const uint64_t first = opx_tell(sys->stream);
  int16_t* frames = (int16_t*)block->p_buffer;
  size_t count = 0;
  if (opx_read_s16(sys->stream, frames, sys->block_frames, &count) != OPX_OK || count == 0) {
    block_Release(block);
    return VLC_DEMUXER_EOF;
  }
  if (sys->repeat > 1) {
    /* From the back, so that no sample is overwritten before it is copied. */
    for (size_t i = count; i-- > 0;) {
      for (unsigned j = 0; j < sys->repeat; ++j) frames[i * sys->repeat + j] = frames[i];
    }
  }
  block->i_buffer = count * sys->repeat * sizeof(int16_t);
  block->i_nb_samples = (unsigned)(count * sys->repeat);
  block->i_pts = block->i_dts = VLC_TS_0 + SampleTime(sys, first);
  block->i_length = SampleTime(sys, first + count) - SampleTime(sys, first);
  es_out_SetPCR(demux->out, block->i_pts);
  es_out_Send(demux->out, sys->es, block);
  return VLC_DEMUXER_SUCCESS;
}

/* A file with the stream magic that the library refuses is ours all the
 * same: it fails as the player's input, rather than going on to the
 * demuxers that take any file and play nothing. */
static int DemuxRefused(demux_t* demux) {
  msg_Err(demux, "cannot play this Ombrin PCM file: %s", opx_strerror((int)demux->p_sys->refusal));
  return VLC_DEMUXER_EGENERIC;
}

static int ControlRefused(demux_t* demux, int query, va_list args) {
  (void)demux;
  (void)query;
  (void)args;
  return VLC_EGENERIC;
}

static int SeekTo(demux_t* demux, uint64_t sample) {
  demux_sys_t* sys = demux->p_sys;
  if (!sys->can_seek) return VLC_EGENERIC;
  if (opx_seek(sys->stream, sample, NULL) != OPX_OK) {
    /* The position is unknown after a failed seek: start again. */
    (void)opx_seek(sys->stream, 0, NULL);
    return VLC_EGENERIC;
  }
  return VLC_SUCCESS;
}

static int Control(demux_t* demux, int query, va_list args) {
  demux_sys_t* sys = demux->p_sys;
  const bool known = sys->samples != OPX_UNKNOWN;
  switch (query) {
    case DEMUX_CAN_SEEK:
      *va_arg(args, bool*) = sys->can_seek;
      return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
      if (!known) return VLC_EGENERIC;
      *va_arg(args, int64_t*) = SampleTime(sys, sys->samples);
      return VLC_SUCCESS;
    case DEMUX_GET_TIME:
      *va_arg(args, int64_t*) = SampleTime(sys, opx_tell(sys->stream));
      return VLC_SUCCESS;
    case DEMUX_GET_POSITION: {
      if (!known) return VLC_EGENERIC;
      const uint64_t at = opx_tell(sys->stream);
      *va_arg(args, double*) =
          sys->samples == 0 ? 0.0 : (double)(at < sys->samples ? at : sys->samples) / (double)sys->samples;
      return VLC_SUCCESS;
    }
    case DEMUX_SET_TIME:
      return SeekTo(demux, SampleAt(sys, va_arg(args, int64_t)));
    case DEMUX_SET_POSITION: {
      const double position = va_arg(args, double);
      if (!known || !(position >= 0.0)) return VLC_EGENERIC;
      return SeekTo(demux, position >= 1.0 ? sys->samples : (uint64_t)(position * (double)sys->samples));
    }
    case DEMUX_CAN_PAUSE:
    case DEMUX_SET_PAUSE_STATE:
    case DEMUX_CAN_CONTROL_PACE:
    case DEMUX_GET_PTS_DELAY:
      return demux_vaControlHelper(demux->s, 0, -1, 0, 1, query, args);
    default:
      return VLC_EGENERIC;
  }
}

static int Open(vlc_object_t* object) {
  demux_t* demux = (demux_t*)object;
  opx_error verdict = OPX_OK;
  if (!opx_vlc_probe(demux->s, &verdict)) return VLC_EGENERIC;

  demux_sys_t* sys = calloc(1, sizeof *sys);
  if (sys == NULL) return VLC_ENOMEM;
  if (verdict != OPX_OK) {
    sys->refusal = verdict;
    demux->p_sys = sys;
    demux->pf_demux = DemuxRefused;
    demux->pf_control = ControlRefused;
    return VLC_SUCCESS;
  }
  opx_info info;
  const opx_error opened = opx_vlc_open(demux->s, &sys->stream);
  if (opened != OPX_OK || opx_get_info(sys->stream, &info) != OPX_OK) {
    msg_Err(demux, "cannot open the stream: %s", opx_strerror((int)opened));
    opx_close(sys->stream);
    free(sys);
    return VLC_EGENERIC;
  }
  sys->rate = info.sample_rate;
  sys->samples = info.present_samples;
  if (vlc_stream_Control(demux->s, STREAM_CAN_SEEK, &sys->can_seek) != VLC_SUCCESS) sys->can_seek = false;
  /* About 50 ms a block, as other PCM demuxers send. */
  sys->block_frames = info.sample_rate / 20;
  sys->repeat = (kLowestOutputRate + info.sample_rate - 1) / info.sample_rate;

  es_format_t format;
  es_format_Init(&format, AUDIO_ES, VLC_CODEC_S16N);
  format.audio.i_rate = info.sample_rate * sys->repeat;
  format.audio.i_channels = 1;
  format.audio.i_physical_channels = AOUT_CHAN_CENTER;
  format.audio.i_bitspersample = 16;
  format.audio.i_blockalign = 2;
  format.audio.i_bytes_per_frame = 2;
  format.audio.i_frame_length = 1;
  format.i_bitrate = info.sample_rate * info.stored_bits;
  sys->es = es_out_Add(demux->out, &format);
  es_format_Clean(&format);
  if (sys->es == NULL) {
    opx_close(sys->stream);
    free(sys);
    return VLC_EGENERIC;
  }

  demux->p_sys = sys;
  demux->pf_demux = Demux;
  demux->pf_control = Control;
  return VLC_SUCCESS;
}

static void Close(vlc_object_t* object) {
  demux_t* demux = (demux_t*)object;
  demux_sys_t* sys = demux->p_sys;
  opx_close(sys->stream);
  free(sys);
}

/* The module's descriptor (the macros need no semicolons). */
// clang-format off
vlc_module_begin()
  set_shortname("Ombrin PCM")
  set_description("Ombrin PCM sample file demuxer (libopxdec)")
  set_category(CAT_INPUT)
  set_subcategory(SUBCAT_INPUT_DEMUX)
  /* Tried before the elementary-stream demuxer (155), which may find a sync
   * word in arbitrary sample data; the probe is a peek of a few bytes. */
  set_capability("demux", 200)
  set_callbacks(Open, Close)
  add_shortcut("opxdec")
vlc_module_end()
