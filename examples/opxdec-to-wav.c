/* opxdec-to-wav IN OUT.wav: decodes an Ombrin PCM stream to a WAV file with
 * libopxdec. Build: cc opxdec-to-wav.c $(pkg-config --cflags --libs opxdec) */
#include <opxdec/opxdec.h>
#include <stdio.h>

static void put32(unsigned char* at, uint32_t value) {
  int i;
  for (i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

int main(int argc, char** argv) {
  opx_stream* stream = NULL;
  opx_info info;
  unsigned char header[44] = "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\0\0\0\0data";
  unsigned char block[65536];
  size_t got = 0;
  uint32_t bytes = 0, frame_bytes;
  FILE* out;
  opx_error error;

  if (argc != 3) {
    fprintf(stderr, "usage: opxdec-to-wav IN OUT.wav\n");
    return 2;
  }
  if ((error = opx_open_file(argv[1], &stream)) != OPX_OK) {
    fprintf(stderr, "opxdec-to-wav: %s: %s\n", argv[1], opx_strerror(error));
    return 1;
  }
  opx_get_info(stream, &info);
  frame_bytes = info.bits_per_sample / 8; /* WAV keeps 8-bit samples unsigned, as the stream does */
  if ((out = fopen(argv[2], "wb")) == NULL) {
    perror(argv[2]);
    opx_close(stream);
    return 1;
  }
  fwrite(header, 1, sizeof header, out); /* the sizes are filled in at the end */
  while (opx_read_bytes(stream, block, sizeof block, &got) == OPX_OK && got > 0) {
    fwrite(block, 1, got, out);
    bytes += (uint32_t)got;
  }
  if (bytes % 2 != 0) fputc(0, out); /* chunks are padded to an even size */
  put32(header + 4, 36 + bytes + bytes % 2);
  put32(header + 24, info.sample_rate);
  put32(header + 28, info.sample_rate * frame_bytes);
  header[32] = (unsigned char)frame_bytes;
  header[34] = (unsigned char)info.bits_per_sample;
  put32(header + 40, bytes);
  fseek(out, 0, SEEK_SET);
  fwrite(header, 1, sizeof header, out);
  opx_close(stream);
  if (fclose(out) != 0) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
