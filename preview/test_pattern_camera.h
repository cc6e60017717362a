// A camera that is always there: GStreamer's test source showing moving colour bars, listed by
// the device search after any real cameras when enabled. The console enables it in demo mode;
// tests enable it to run the real capture chain without hardware.
//
// It starts enabled when the environment variable ORLIN_TEST_CAMERA is 1.
// Threads: any.
#pragma once

#include <string>

typedef struct _GstElement GstElement;

namespace DShowPreview {

inline constexpr wchar_t kTestPatternCameraName[] = L"Orlin Test Pattern Camera";

void EnableTestPatternCamera(bool enabled);
bool TestPatternCameraEnabled();

// Whether the device search lists the machine's own cameras (it does unless told otherwise).
// Tests turn them off so that an empty device name means the same on every machine.
void EnableRealCameras(bool enabled);
bool RealCamerasEnabled();

// A new source element (one reference for the caller) delivering 640 x 480 YUY2 at 30 frames
// per second, as a webcam would; null when GStreamer cannot make it.
GstElement* CreateTestPatternSource();

// What the test-pattern camera's source is instead, as a GStreamer pipeline description (a
// camera that fails in some way, for tests); empty restores the moving colour bars.
void SetTestPatternSource(const std::string& description);

}  // namespace DShowPreview
