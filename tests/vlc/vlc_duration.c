/* Prints the duration in milliseconds that libvlc reports for each file
 * named, one a line, or -1 where it knows none: the length VLC's interfaces
 * show. libvlc runs as root, where the vlc program refuses to.
 *
 *     VLC_PLUGIN_PATH=DIR vlc_duration FILE... */
#include <stdio.h>
#include <time.h>
#include <vlc/vlc.h>

static void SleepBriefly(void) {
  const struct timespec pause = {0, 10 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

int main(int argc, char** argv) {
  const char* const options[] = {"--quiet", "--no-video", "--aout=dummy"};
  libvlc_instance_t* vlc = libvlc_new(sizeof options / sizeof options[0], options);
  if (vlc == NULL) {
    fprintf(stderr, "vlc_duration: libvlc_new failed\n");
    return 1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    libvlc_media_t* media = libvlc_media_new_path(vlc, argv[i]);
    if (media == NULL || libvlc_media_parse_with_options(media, libvlc_media_parse_local, 10000) != 0) {
      fprintf(stderr, "vlc_duration: %s: cannot parse\n", argv[i]);
      status = 1;
    } else {
      while (libvlc_media_get_parsed_status(media) == 0) SleepBriefly();
      printf("%lld\n", (long long)libvlc_media_get_duration(media));
    }
    if (media != NULL) libvlc_media_release(media);
  }
  libvlc_release(vlc);
  return status;
}
