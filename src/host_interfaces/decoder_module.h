// The host's newer decoder interface: one export that hands out a module
// object, through which the host opens a decoder object on a file object of
// its own. Every object is a table of functions in a fixed slot order behind
// its first pointer, reference counted, with the host's calling convention.
// Shared by the module that serves it and by every program that drives such
// a module (the tool, the test hosts).
//
// Each interface below is declared in the host's slot order. None may get a
// virtual destructor or an overloaded virtual: either would move the slots
// after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_interfaces/host_call.h"

namespace opx::hostapi {

// A 16-byte interface or plugin identifier, laid out as the host lays it out.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];

  friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// Compares byte by byte: the host's identifier may sit anywhere in memory.
inline bool SameId(const Guid* id, const Guid& expected) {
  return id != nullptr && std::memcmp(id, &expected, sizeof expected) == 0;
}

// Results of QueryInterface and of the export.
using Result = std::int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kInvalidArgument = static_cast<Result>(0x80070057u);
inline constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);

inline constexpr Guid kObjectId = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kDecoderModuleId = {
    0x2F02A4B1, 0xF3FA, 0x4725, {0xAE, 0x31, 0x54, 0xEA, 0x8A, 0x1E, 0xB0, 0x95}};
inline constexpr Guid kDecoderId = {
    0xEAEF6826, 0xDE5A, 0x4D10, {0xA1, 0x70, 0x29, 0x6D, 0xB8, 0xC6, 0xFD, 0x53}};
inline constexpr Guid kHostFileId = {
    0xC3BCE8C9, 0x3F3E, 0x49D0, {0x82, 0x78, 0x60, 0x14, 0xD9, 0x66, 0x72, 0x74}};

// Every object: slots 0 to 2. A new object's count is 1; it is destroyed
// when Release brings the count to 0.
class ObjectInterface {
 public:
  virtual Result OPX_HOSTCALL QueryInterface(const Guid* interface_id, void** object_out) = 0;
  virtual std::uint32_t OPX_HOSTCALL AddRef() = 0;
  virtual std::uint32_t OPX_HOSTCALL Release() = 0;

 protected:
  ~ObjectInterface() = default;
};

// What the host passes to a decoder and the decoder never calls: the folder
// beside the file, a sink for tags, the settings enumerator.
class HostFolder;
class TagSink;
class SettingsEnumerator;

// HostFile::Seek's origins and its failure result (also GetSize's when the
// size is unknown).
inline constexpr std::uint32_t kFromBeginning = 0;
inline constexpr std::uint32_t kFromCurrent = 1;
inline constexpr std::uint32_t kFromEnd = 2;
inline constexpr std::uint64_t kFileFailed = UINT64_MAX;

// The host's file: its bytes, read from a file pointer of its own. Borrowed
// by Open; a decoder that reads it later holds a reference of its own.
class HostFile : public ObjectInterface {
 public:
  // Bytes read at the file pointer; fewer than asked at the end of the file,
  // 0 after a failed Seek.
  virtual std::uint32_t OPX_HOSTCALL Read(void* buffer, std::uint32_t size) = 0;
  // The new absolute position: exactly the one asked, or kFileFailed.
  virtual std::uint64_t OPX_HOSTCALL Seek(std::int64_t offset, std::uint32_t origin) = 0;
  virtual std::uint64_t OPX_HOSTCALL GetSize() = 0;
  virtual std::int32_t OPX_HOSTCALL CreateClone(HostFile** clone_out) = 0;
  virtual std::uint32_t OPX_HOSTCALL GetFileName(char16_t* buffer, std::uint32_t size_in_bytes) = 0;
  virtual std::int32_t OPX_HOSTCALL GetRealFileW(const char16_t** path_out) = 0;
  virtual std::int32_t OPX_HOSTCALL GetRealFileA(const char** path_out) = 0;
  virtual std::int32_t OPX_HOSTCALL GetBuffer(const std::uint8_t** bytes_out, std::size_t* size_out) = 0;
  // The host's alone; a decoder never calls it.
  virtual std::int32_t OPX_HOSTCALL Abort() = 0;

 protected:
  ~HostFile() = default;
};

// The structures below are packed to single bytes, as the host declares them.
#pragma pack(push, 1)

// What the module says of itself; filled by the module, copied by the host.
struct DecoderModuleInfo {
  std::uint32_t struct_size;
  std::uint32_t module_version;  // kDecoderModuleVersion
  std::uint32_t plugin_version;  // also the module's priority among those claiming an extension
  std::uint32_t multiple_instances;
  Guid plugin_id;
  const char16_t* description;
  const char16_t* copyright;
  const char16_t* extensions;              // ".aaa/.bbb"
  const char16_t* multi_track_extensions;  // those of `extensions` whose files may hold several tracks
  const void* reserved_1;
  const void* reserved_2;
  std::uint32_t tag_support;
  std::uint32_t settings_support;  // 0: no settings
  std::uint32_t reserved[4];
};

// A track's format and length, filled by Select; the host fills one as its
// request to Open (0 meaning no wish).
struct MediaInfo {
  std::uint32_t struct_size;
  std::uint32_t track_number;  // 1-based
  std::uint32_t track_count;
  std::uint32_t format;
  std::uint32_t sample_rate;
  std::int32_t bits_per_sample;  // 8 (unsigned), 16, 24, 32 (signed), -32, -64 (float)
  std::uint32_t channels;
  std::uint32_t speaker_layout;  // 0: the default for the channel count
  std::uint64_t length;          // 100 ns units; kUnknownLength
  std::uint64_t loop_length;     // 0: no loop
  std::uint64_t fade_out;
  std::uint32_t loop_count;
  std::uint32_t frames_per_render;  // 0: any count
  std::uint32_t seek_precision;     // kSeek* bits; 0: not seekable
  std::uint32_t video_width;
  std::uint32_t video_height;
  std::uint32_t reserved[6];
};

#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFFu
inline constexpr std::size_t kDecoderModuleInfoSize = 80;
static_assert(offsetof(DecoderModuleInfo, copyright) == 36);
static_assert(offsetof(DecoderModuleInfo, multi_track_extensions) == 44);
static_assert(offsetof(DecoderModuleInfo, reserved_2) == 52);
static_assert(offsetof(DecoderModuleInfo, tag_support) == 56);
static_assert(offsetof(DecoderModuleInfo, reserved) == 64);
#else
inline constexpr std::size_t kDecoderModuleInfoSize = 104;
static_assert(offsetof(DecoderModuleInfo, copyright) == 40);
static_assert(offsetof(DecoderModuleInfo, multi_track_extensions) == 56);
static_assert(offsetof(DecoderModuleInfo, reserved_2) == 72);
static_assert(offsetof(DecoderModuleInfo, tag_support) == 80);
static_assert(offsetof(DecoderModuleInfo, reserved) == 88);
#endif
static_assert(sizeof(DecoderModuleInfo) == kDecoderModuleInfoSize);
static_assert(offsetof(DecoderModuleInfo, multiple_instances) == 12);
static_assert(offsetof(DecoderModuleInfo, plugin_id) == 16);
static_assert(offsetof(DecoderModuleInfo, description) == 32);

inline constexpr std::size_t kMediaInfoSize = 100;
static_assert(sizeof(MediaInfo) == kMediaInfoSize);
static_assert(offsetof(MediaInfo, sample_rate) == 16);
static_assert(offsetof(MediaInfo, bits_per_sample) == 20);
static_assert(offsetof(MediaInfo, speaker_layout) == 28);
static_assert(offsetof(MediaInfo, length) == 32);
static_assert(offsetof(MediaInfo, loop_length) == 40);
static_assert(offsetof(MediaInfo, fade_out) == 48);
static_assert(offsetof(MediaInfo, loop_count) == 56);
static_assert(offsetof(MediaInfo, frames_per_render) == 60);
static_assert(offsetof(MediaInfo, seek_precision) == 64);
static_assert(offsetof(MediaInfo, video_width) == 68);
static_assert(offsetof(MediaInfo, reserved) == 76);

inline constexpr std::uint32_t kDecoderModuleVersion = 200;
inline constexpr std::uint32_t kAnyNumberOfInstances = 0;
inline constexpr std::uint32_t kFormatPcm = 0;
inline constexpr std::uint32_t kSeekToTheSample = 0x1;
inline constexpr std::uint32_t kSeekAccurately = 0x2;
inline constexpr std::uint32_t kSeekRoughly = 0x4;
inline constexpr std::uint64_t kUnknownLength = UINT64_MAX;
inline constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // of a length's 100 ns units
// What Select returns for track 0 when it fails; other tracks fail with 0.
inline constexpr std::uint32_t kWholeFileRefused = 0xFFFFFFFFu;
// What ApplyConfig returns when nothing needs reloading.
inline constexpr std::uint32_t kSettingsApplied = 0;

// The decoder: one open file, whose tracks are selected, rendered and sought.
class DecoderInterface : public ObjectInterface {
 public:
  // Fills `*info_out` (when not null) with a pointer to the track's media
  // information, valid until the next call on this decoder, and returns
  // `track`; on failure stores null and returns 0 (kWholeFileRefused for
  // track 0). The tag sink may be null.
  virtual std::uint32_t OPX_HOSTCALL Select(std::uint32_t track, const MediaInfo** info_out, TagSink* tags,
                                            std::uint32_t tag_fields) = 0;
  // Whole frames written to `buffer`, room for `frames`; fewer only at the end.
  virtual std::uint32_t OPX_HOSTCALL Render(std::uint8_t* buffer, std::uint32_t frames) = 0;
  // The frame reached: the one asked or, where it cannot, an earlier one.
  virtual std::uint64_t OPX_HOSTCALL Seek(std::uint64_t frame, std::uint32_t precision) = 0;
  virtual std::uint32_t OPX_HOSTCALL UpdateConfig(void* reserved) = 0;

 protected:
  ~DecoderInterface() = default;
};

// The module object: what the export hands out, once per load.
class DecoderModuleInterface : public ObjectInterface {
 public:
  // The module's description, valid until the next call on the module.
  virtual void OPX_HOSTCALL GetModuleInfo(const DecoderModuleInfo** info_out) = 0;
  // A decoder for `file` (borrowed) in `*decoder_out`, and the file's track
  // count; 0 with null stored on failure. A null request asks only for tags.
  virtual std::uint32_t OPX_HOSTCALL Open(const MediaInfo* request, HostFile* file, HostFolder* folder,
                                          DecoderInterface** decoder_out) = 0;
  virtual std::int32_t OPX_HOSTCALL EnumConfig(SettingsEnumerator* enumerator) = 0;
  virtual std::uint32_t OPX_HOSTCALL ApplyConfig(const char16_t* section, const char16_t* key,
                                                 std::int64_t integer_value, double float_value,
                                                 const char16_t* text_value) = 0;

 protected:
  ~DecoderModuleInterface() = default;
};

// The one export, looked up by this name: a module object for
// kDecoderModuleId stored in `*object_out` with kOk, null and kNoInterface
// for any other identifier. `host` is borrowed and may be null.
inline constexpr const char* kCreateInstanceExportName = "kpi_CreateInstance";
using CreateInstanceFunction = Result(OPX_HOSTCALL*)(const Guid* interface_id, void** object_out,
                                                     ObjectInterface* host);

}  // namespace opx::hostapi
