// Finding the video input device: GStreamer's device monitor lists the video sources (their
// display names stand for the friendly names), the test-pattern camera follows when enabled,
// and the first device whose name matches and whose source can be made is taken.
//
// Threads: any thread once the media framework is initialised; the dialog's thread in practice.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "com_types.h"

typedef struct _GstElement GstElement;

namespace DShowPreview {

// Every character in A-Z becomes its lower-case letter; nothing else changes (no locale is
// consulted, so letters outside A-Z are left as they are).
std::wstring ToLowerCopy(std::wstring text);

// The device matches when the needle is empty, or when ToLowerCopy of its name holds
// ToLowerCopy of the needle as a contiguous run anywhere in it.
bool DeviceNameMatches(const std::wstring& deviceName, const std::wstring& friendlyName);

struct CaptureDeviceCandidate {
  std::optional<std::wstring> friendlyName;  // nullopt: the name cannot be read
  // A new source element with one reference for the caller, or null when it cannot be made.
  std::function<GstElement*()> createSource;
};

// The video input devices in search order: the monitor's, then the test-pattern camera (each
// when enabled, test_pattern_camera.h).
std::vector<CaptureDeviceCandidate> ListCaptureDevices();

// The search over a given list. Devices whose name cannot be read, and matching ones whose
// source cannot be made, are passed over. On S_OK *source holds the source (one reference
// for the caller) and *friendlyName, when given, the device's name as listed; otherwise
// *source is null, *friendlyName untouched and the result HRESULT_NOT_FOUND.
HRESULT SelectCaptureDevice(const std::vector<CaptureDeviceCandidate>& devices,
                            const std::wstring& deviceName, GstElement** source,
                            std::wstring* friendlyName);

// The search over ListCaptureDevices(). E_POINTER without a place for the source;
// CO_E_NOTINITIALIZED before InitMediaFramework.
HRESULT FindCaptureDevice(const std::wstring& deviceName, GstElement** source,
                          std::wstring* friendlyName);

}  // namespace DShowPreview
