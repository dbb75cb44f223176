// The plugin's entry: GStreamer loads libgstopxdec.so and registers what it
// holds, the type finder and the decoder.
#include <gst/gst.h>

#include "gst/decoder_element.h"
#include "gst/type_finder.h"

namespace {

gboolean InitPlugin(GstPlugin* plugin) {
  return opx::gst::RegisterTypeFinder(plugin) && opx::gst::RegisterDecoderElement(plugin);
}

}  // namespace

// GStreamer finds the plugin through the description this macro exports:
// PACKAGE is the source it is built from, the argument after the licence the
// binary package it comes in, and its origin the documentation that package
// installs, which needs no network.
#define PACKAGE "opxdec"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, opxdec, "Ombrin PCM sample files (.opd, .opg, .opx)",
                  InitPlugin, OPX_GST_VERSION, "MIT/X11", "gstreamer1.0-opxdec",
                  "file:///usr/share/doc/gstreamer1.0-opxdec/")
