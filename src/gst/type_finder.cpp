#include "gst/type_finder.h"

#include <cstring>

#include "stream/stream_header.h"

namespace opx::gst {
namespace {

constexpr guint kMagicSize = 4;

bool StartsWithMagic(const guint8* bytes) { return LoadLe32(bytes) == kStreamMagic; }

// Four bytes of magic alone are a weak sign; a whole header whose rate the
// decoder accepts is as sure as a file's content can be. A short file or a
// low rate still goes to the decoder, which then says what is wrong with it.
void FindStreamType(GstTypeFind* find, gpointer /*unused*/) {
  if (const guint8* peeked = gst_type_find_peek(find, 0, kHeaderSize)) {
    std::uint8_t bytes[kHeaderSize];
    std::memcpy(bytes, peeked, kHeaderSize);
    const HeaderCheck check = CheckHeader(StreamHeader::Parse(bytes));
    if (check != HeaderCheck::kBadMagic) {
      gst_type_find_suggest_empty_simple(
          find, check == HeaderCheck::kValid ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY,
          kStreamMediaType);
    }
    return;
  }
  const guint8* magic = gst_type_find_peek(find, 0, kMagicSize);
  if (magic != nullptr && StartsWithMagic(magic)) {
    gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_LIKELY, kStreamMediaType);
  }
}

}  // namespace

gboolean RegisterTypeFinder(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(kStreamMediaType);
  const gboolean registered = gst_type_find_register(plugin, kStreamMediaType, GST_RANK_PRIMARY,
                                                     FindStreamType, "opd,opg,opx", caps, nullptr, nullptr);
  gst_caps_unref(caps);
  return registered;
}

}  // namespace opx::gst
