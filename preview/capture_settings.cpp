#include "capture_settings.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace DShowPreview {
namespace {

std::atomic<bool>& EnabledFlag() {
  static std::atomic<bool> flag{[] {
    const char* value = std::getenv("ORLIN_TEST_CAMERA");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }()};
  return flag;
}

std::atomic<bool> g_realCameras{true};
std::mutex g_sourceMutex;
std::string g_source;
std::atomic<int64_t> g_firstFrameLimitMs{3000};

// The mode from the environment, read once; a mode that does not parse is said on stderr and
// the default taken.
CameraMode ModeOfEnvironment() {
  const char* value = std::getenv("ORLIN_TEST_CAMERA_MODE");
  if (value == nullptr || *value == '\0') return {};
  std::string why;
  if (const auto mode = ParseCameraMode(value, &why)) return *mode;
  std::fprintf(stderr, "ORLIN_TEST_CAMERA_MODE=%s: %s; the test camera gives 640x480 YUY2\n", value,
               why.c_str());
  return {};
}

// Empty until the mode is set or first read; then the environment is read, unless the mode
// was set before (a module handed its settings reads no environment).
std::optional<CameraMode>& ModeSlot() {
  static std::optional<CameraMode> mode;
  return mode;
}

CameraMode& ModeLocked() {
  std::optional<CameraMode>& mode = ModeSlot();
  if (!mode) mode = ModeOfEnvironment();
  return *mode;
}

bool ReadNumber(const std::string& text, size_t& at, int& number) {
  const size_t start = at;
  long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5)
    value = value * 10 + (text[at++] - '0');
  number = static_cast<int>(value);
  return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

constexpr const char* kFormats[] = {"YUY2", "UYVY", "NV12", "I420", "BGR", "RGB", "BGRx", "MJPG"};

}  // namespace

std::optional<CameraMode> ParseCameraMode(const std::string& text, std::string* why) {
  auto refuse = [why](const std::string& reason) -> std::optional<CameraMode> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  CameraMode mode;
  bool sized = false;
  bool formatted = false;
  std::string spaced = text;
  for (char& c : spaced) c = c == ',' ? ' ' : c;
  std::istringstream words(spaced);
  std::string word;
  int count = 0;
  while (words >> word) {
    ++count;
    if (word[0] >= '0' && word[0] <= '9') {
      if (sized) return refuse("two sizes");
      size_t at = 0;
      int fps = mode.fps;
      if (!ReadNumber(word, at, mode.width) || at >= word.size() || word[at] != 'x' ||
          !ReadNumber(word, ++at, mode.height))
        return refuse("\"" + word + "\" is no size (WxH, e.g. 1280x720)");
      if (at < word.size()) {
        if (word[at] != '@' || !ReadNumber(word, ++at, fps) || at != word.size())
          return refuse("\"" + word + "\" is no size and rate (WxH@FPS, e.g. 1280x720@30)");
      }
      if (mode.width < 16 || mode.width > 4096 || mode.height < 16 || mode.height > 4096)
        return refuse("sizes go from 16 to 4096 pixels");
      if (mode.width % 2 != 0 || mode.height % 2 != 0) return refuse("sizes are even");
      if (fps < 1 || fps > 120) return refuse("rates go from 1 to 120 frames per second");
      mode.fps = fps;
      sized = true;
      continue;
    }
    bool known = false;
    for (const char* format : kFormats) known = known || word == format;
    if (!known) {
      std::string list;
      for (const char* format : kFormats) list += std::string(list.empty() ? "" : ", ") + format;
      return refuse("no format \"" + word + "\" (there are " + list + ")");
    }
    if (formatted) return refuse("two formats");
    mode.format = word;
    formatted = true;
  }
  if (count == 0) return refuse("no size and no format");
  return mode;
}

void SetTestPatternMode(const CameraMode& mode) {
  std::lock_guard lock(g_sourceMutex);
  ModeLocked() = mode;
}

CameraMode TestPatternMode() {
  std::lock_guard lock(g_sourceMutex);
  return ModeLocked();
}

std::string TestPatternDescription(const CameraMode& mode) {
  const bool jpeg = mode.format == "MJPG";
  // Bars that scroll sideways: a moving picture whose orientation shows at a glance.
  std::string description =
      "videotestsrc is-live=true pattern=smpte horizontal-speed=2 "
      "! capsfilter caps=video/x-raw,format=" +
      std::string(jpeg ? "I420" : mode.format) + ",width=" + std::to_string(mode.width) +
      ",height=" + std::to_string(mode.height) + ",framerate=" + std::to_string(mode.fps) + "/1";
  if (jpeg) description += " ! jpegenc ! capsfilter caps=image/jpeg";
  return description;
}

void EnableTestPatternCamera(bool enabled) { EnabledFlag().store(enabled); }

bool TestPatternCameraEnabled() { return EnabledFlag().load(); }

void EnableRealCameras(bool enabled) { g_realCameras.store(enabled); }

bool RealCamerasEnabled() { return g_realCameras.load(); }

void SetTestPatternSource(const std::string& description) {
  std::lock_guard lock(g_sourceMutex);
  g_source = description;
}

std::string TestPatternSourceDescription() {
  std::lock_guard lock(g_sourceMutex);
  return g_source.empty() ? TestPatternDescription(ModeLocked()) : g_source;
}

void SetFirstFrameLimit(std::chrono::milliseconds limit) {
  g_firstFrameLimitMs.store(limit.count());
}

std::chrono::milliseconds FirstFrameLimit() {
  return std::chrono::milliseconds(g_firstFrameLimitMs.load());
}

CaptureSettings CurrentCaptureSettings() {
  CaptureSettings settings;
  settings.testPattern = TestPatternCameraEnabled();
  settings.realCameras = RealCamerasEnabled();
  settings.firstFrameLimitMs = g_firstFrameLimitMs.load();
  std::lock_guard lock(g_sourceMutex);
  settings.mode = ModeLocked();
  settings.source = g_source;
  return settings;
}

void ApplyCaptureSettings(const CaptureSettings& settings) {
  EnableTestPatternCamera(settings.testPattern);
  EnableRealCameras(settings.realCameras);
  g_firstFrameLimitMs.store(settings.firstFrameLimitMs);
  std::lock_guard lock(g_sourceMutex);
  ModeSlot() = settings.mode;
  g_source = settings.source;
}

}  // namespace DShowPreview
