#include "gst/type_finder.h"

#include <cstring>

namespace opx::gst {
namespace {

constexpr guint kMagicSize = 4;
constexpr guint kHeaderSize = 28;
constexpr guint8 kFlagHasRate = 0x40;
constexpr guint kDefaultRate = 16000;
constexpr guint kMinRate = 1000;

bool StartsWithMagic(const guint8* bytes) { return std::memcmp(bytes, "MCPO", kMagicSize) == 0; }

// Four bytes of magic alone are a weak sign; a whole header whose rate the
// decoder accepts is as sure as a file's content can be. A short file or a
// low rate still goes to the decoder, which then says what is wrong with it.
void FindStreamType(GstTypeFind* find, gpointer /*unused*/) {
  const guint8* header = gst_type_find_peek(find, 0, kHeaderSize);
  if (header != nullptr && StartsWithMagic(header)) {
    const guint rate = (header[9] & kFlagHasRate) != 0 ? header[10] | guint{header[11]} << 8 : kDefaultRate;
    gst_type_find_suggest_empty_simple(find, rate >= kMinRate ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY,
                                       kStreamMediaType);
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
