// What the capture chain is told before it runs: which cameras the device search offers, the
// test-pattern camera's mode or stand-in source, and how long a start waits for the first
// frame. Plain C++, no GStreamer: the console keeps these while the chain's module is not
// loaded yet, and hands the module a copy with every call into it.
//
// Threads: any.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "test_pattern_camera.h"

namespace DShowPreview {

// How long Start waits for the first frame or an error once the chain runs: 3 seconds unless
// set otherwise (tests on a loaded machine give it longer). Process-wide.
void SetFirstFrameLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds FirstFrameLimit();

// The test-pattern camera's source as a GStreamer pipeline description: the one that
// SetTestPatternSource gave, else the moving bars in the camera's mode.
std::string TestPatternSourceDescription();

// All of the above, and the cameras offered, in one value.
struct CaptureSettings {
  bool testPattern = false;
  bool realCameras = true;
  CameraMode mode;
  std::string source;  // empty: the moving bars
  int64_t firstFrameLimitMs = 3000;
};

CaptureSettings CurrentCaptureSettings();
// Makes them this copy's settings (the environment is not read for them afterwards).
void ApplyCaptureSettings(const CaptureSettings& settings);

}  // namespace DShowPreview
