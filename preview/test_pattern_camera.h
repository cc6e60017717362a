// A camera that is always there: GStreamer's test source showing moving colour bars, listed by
// the device search after any real cameras when enabled. The console enables it in demo mode;
// tests enable it to run the real capture chain without hardware.
//
// It starts enabled when the environment variable ORLIN_TEST_CAMERA is 1, and gives the size,
// rate and format that ORLIN_TEST_CAMERA_MODE names (ParseCameraMode), 640 x 480 YUY2 at 30
// frames per second without it.
// Threads: any.
#pragma once

#include <optional>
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

// What the test-pattern camera delivers, as a webcam would: a raw format that GStreamer names
// (YUY2, NV12, ...) or MJPG, the JPEG frames of webcams at their larger sizes.
struct CameraMode {
  int width = 640;
  int height = 480;
  int fps = 30;
  std::string format = "YUY2";

  friend bool operator==(const CameraMode&, const CameraMode&) = default;
};

// A mode as an operator writes it: a size WxH, optionally with @FPS, and a format, in any
// order, apart by spaces or commas; what is left out stays as in the default mode. E.g.
// "1280x720", "1920x1080@30 MJPG", "NV12,640x480@15". Sizes from 16 to 4096 pixels and even
// (the chroma of YUY2 and NV12 covers two pixels), 1 to 120 frames per second, formats
// YUY2, UYVY, NV12, I420, BGR, RGB, BGRx and MJPG. nullopt with the reason in `why` otherwise.
std::optional<CameraMode> ParseCameraMode(const std::string& text, std::string* why = nullptr);
// The mode of the next source the camera makes.
void SetTestPatternMode(const CameraMode& mode);
CameraMode TestPatternMode();
// The camera's source description for a mode, as CreateTestPatternSource builds it.
std::string TestPatternDescription(const CameraMode& mode);

// A new source element (one reference for the caller) delivering the moving bars in the
// camera's mode; null when GStreamer cannot make it.
GstElement* CreateTestPatternSource();

// What the test-pattern camera's source is instead, as a GStreamer pipeline description (a
// camera that fails in some way, for tests); empty restores the moving colour bars.
void SetTestPatternSource(const std::string& description);

}  // namespace DShowPreview
