#include <gst/gst.h>

#include <string>

#include "capture_settings.h"

namespace DShowPreview {

GstElement* CreateTestPatternSource() {
  const std::string description = TestPatternSourceDescription();
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  g_clear_error(&error);
  if (bin == nullptr) return nullptr;
  gst_object_ref_sink(bin);
  return bin;
}

}  // namespace DShowPreview
