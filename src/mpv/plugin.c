/* The mpv plugin: a read-only protocol "opxdec://PATH" that serves a stream
 * file as a seekable WAV, and a load hook that sends stream files to it, so
 * that `mpv FILE` plays them with no options. */
#include <mpv/client.h>
#include <mpv/stream_cb.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "wav_stream.h"

static const char kProtocol[] = "opxdec";
static const char kPrefix[] = "opxdec://";

static int64_t ReadWav(void* cookie, char* buffer, uint64_t count) {
  return opx_wav_read(cookie, (uint8_t*)buffer, count);
}

static int64_t SeekWav(void* cookie, int64_t offset) {
  WavStream* wav = cookie;
  if (offset < 0) return MPV_ERROR_GENERIC;
  wav->position = (uint64_t)offset;
  return offset;
}

static int64_t WavSize(void* cookie) { return (int64_t)opx_wav_size(cookie); }

static void CloseWav(void* cookie) {
  opx_wav_close(cookie);
  free(cookie);
}

static int OpenWav(void* user, char* uri, mpv_stream_cb_info* info) {
  (void)user;
  if (strncmp(uri, kPrefix, sizeof kPrefix - 1) != 0) return MPV_ERROR_LOADING_FAILED;
  const char* path = uri + sizeof kPrefix - 1;
  WavStream* wav = malloc(sizeof *wav);
  if (wav == NULL) return MPV_ERROR_NOMEM;
  const opx_error opened = opx_wav_open(wav, path);
  if (opened != OPX_OK) {
    fprintf(stderr, "opxdec: %s: %s\n", path, opx_strerror((int)opened));
    free(wav);
    return MPV_ERROR_LOADING_FAILED;
  }
  info->cookie = wav;
  info->read_fn = ReadWav;
  info->seek_fn = SeekWav;
  info->size_fn = WavSize;
  info->close_fn = CloseWav;
  return 0;
}

static bool HasOurExtension(const char* path) {
  const char* dot = strrchr(path, '.');
  if (dot == NULL || strchr(dot, '/') != NULL) return false;
  return strcasecmp(dot, ".opd") == 0 || strcasecmp(dot, ".opg") == 0 || strcasecmp(dot, ".opx") == 0;
}

/* Only a regular file is looked into: the first bytes of a pipe or a device
 * would be taken from the player, and opening a pipe waits for its writer. */
static bool StartsWithMagic(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  FILE* file = fopen(path, "rb");
  if (file == NULL) return false;
  char magic[4];
  const bool found = fread(magic, 1, sizeof magic, file) == sizeof magic && memcmp(magic, "MCPO", 4) == 0;
  fclose(file);
  return found;
}

/* Local files only (a plain path or file://, without escapes): those are
 * what the protocol opens. A file with our extension is sent even when it
 * is no stream, so that the refusal names the reason. */
static void RouteToProtocol(mpv_handle* mpv) {
  char* name = mpv_get_property_string(mpv, "stream-open-filename");
  if (name == NULL) return;
  const char* path = name;
  if (strncmp(path, "file://", 7) == 0 && strchr(path + 7, '%') == NULL) path += 7;
  if (strstr(path, "://") == NULL && (HasOurExtension(path) || StartsWithMagic(path))) {
    const size_t length = sizeof kPrefix + strlen(path);
    char* routed = malloc(length);
    if (routed != NULL) {
      snprintf(routed, length, "%s%s", kPrefix, path);
      mpv_set_property_string(mpv, "stream-open-filename", routed);
      free(routed);
    }
  }
  mpv_free(name);
}

__attribute__((visibility("default"))) int mpv_open_cplugin(mpv_handle* mpv);

int mpv_open_cplugin(mpv_handle* mpv) {
  if (mpv_stream_cb_add_ro(mpv, kProtocol, NULL, OpenWav) < 0) return -1;
  if (mpv_hook_add(mpv, 0, "on_load", 0) < 0) return -1;
  for (;;) {
    const mpv_event* event = mpv_wait_event(mpv, -1);
    if (event->event_id == MPV_EVENT_SHUTDOWN) return 0;
    if (event->event_id == MPV_EVENT_HOOK) {
      const mpv_event_hook* hook = event->data;
      RouteToProtocol(mpv);
      mpv_hook_continue(mpv, hook->id);
    }
  }
}
