/*
 * Lists cameras as pairs of a name and a source factory, then searches that list for the wanted
 * name. Listing makes no source element; each monitor candidate only keeps its device alive, and a
 * source is made when the search reaches a match. FindCaptureDevice checks the media framework
 * before it lists, then searches a fresh list that is gone when it returns, leaving the caller
 * just the chosen source.
 */
#include "device_search.h"

#include <gst/gst.h>

#include <memory>

#include "media_framework.h"
#include "test_pattern_camera.h"
#include "utf8.h"

namespace DShowPreview {

std::wstring ToLowerCopy(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool DeviceNameMatches(const std::wstring& deviceName, const std::wstring& friendlyName) {
  const std::wstring needle = ToLowerCopy(deviceName);
  // Both sides are lowered, so "cam" matches "USB Camera".
  return needle.empty() || ToLowerCopy(friendlyName).find(needle) != std::wstring::npos;
}

std::vector<CaptureDeviceCandidate> ListCaptureDevices() {
  std::vector<CaptureDeviceCandidate> devices;
  GstDeviceMonitor* monitor = RealCamerasEnabled() ? gst_device_monitor_new() : nullptr;
  if (monitor != nullptr) {
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* found = gst_device_monitor_get_devices(monitor);
    for (GList* item = found; item != nullptr; item = item->next) {
      // The list owns item->data and is freed below, so each candidate takes a reference of its
      // own. Copies of the createSource closure share it through the shared_ptr, and the last copy
      // drops it.
      std::shared_ptr<GstDevice> device(GST_DEVICE(gst_object_ref(item->data)),
                                        [](GstDevice* d) { gst_object_unref(d); });
      CaptureDeviceCandidate candidate;
      if (gchar* name = gst_device_get_display_name(device.get())) {
        candidate.friendlyName = orlin::FromUtf8(name);
        g_free(name);
      }
      candidate.createSource = [device]() -> GstElement* {
        GstElement* source = gst_device_create_element(device.get(), nullptr);
        // A new element comes with a floating reference; sinking it makes that the one reference
        // the caller must release.
        if (source != nullptr) gst_object_ref_sink(source);
        return source;
      };
      devices.push_back(std::move(candidate));
    }
    g_list_free_full(found, gst_object_unref);
    gst_object_unref(monitor);
  }
  if (TestPatternCameraEnabled()) {
    devices.push_back({std::wstring(kTestPatternCameraName), CreateTestPatternSource});
  }
  return devices;
}

HRESULT SelectCaptureDevice(const std::vector<CaptureDeviceCandidate>& devices,
                            const std::wstring& deviceName, GstElement** source,
                            std::wstring* friendlyName) {
  if (source == nullptr) return E_POINTER;
  *source = nullptr;
  for (const CaptureDeviceCandidate& device : devices) {
    if (!device.friendlyName || !DeviceNameMatches(deviceName, *device.friendlyName)) continue;
    GstElement* made = device.createSource ? device.createSource() : nullptr;
    if (made == nullptr) continue;
    *source = made;
    if (friendlyName != nullptr) *friendlyName = *device.friendlyName;
    return S_OK;
  }
  return HRESULT_NOT_FOUND;
}

HRESULT FindCaptureDevice(const std::wstring& deviceName, GstElement** source,
                          std::wstring* friendlyName) {
  if (source == nullptr) return E_POINTER;
  *source = nullptr;
  if (!MediaFrameworkReady()) return CO_E_NOTINITIALIZED;
  return SelectCaptureDevice(ListCaptureDevices(), deviceName, source, friendlyName);
}

}  // namespace DShowPreview
