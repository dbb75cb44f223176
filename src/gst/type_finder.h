// Recognises stream files by their first bytes, whatever their name.
#pragma once

#include <gst/gst.h>

namespace opx::gst {

// The media type of a stream file, as the type finder reports it and the
// decoder accepts it.
inline constexpr const char* kStreamMediaType = "audio/x-ombrin-pcm";

gboolean RegisterTypeFinder(GstPlugin* plugin);

}  // namespace opx::gst
