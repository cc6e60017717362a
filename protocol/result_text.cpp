#include "protocol.h"

namespace {

struct DeviceText {
  int code;
  const wchar_t* text;
};

constexpr DeviceText kDeviceTexts[] = {
    {DEV_COMMAND_REJECTED, L"Command rejected"},
    {DEV_PROCESS_TERMINATED, L"Process terminated"},
    {DEV_CAMERA_OPEN_FAILED, L"Camera open failed"},
    {DEV_UNKNOWN_ERROR, L"Unknown error"},
    {DEV_INVALID_PARAMETER, L"Invalid parameter"},
    {DEV_OUT_OF_MEMORY, L"Out of memory"},
    {DEV_NO_ENROLLED_USER, L"No enrolled user"},
    {DEV_MAX_USER_COUNT, L"Exceeded maximum user count"},
    {DEV_FACE_ALREADY_ENROLLED, L"Face already enrolled"},
    {DEV_LIVENESS_FAILED, L"Liveness detection failed"},
    {DEV_TIMEOUT, L"Timeout"},
    {DEV_READ_FILE_FAILED, L"Read file failed"},
    {DEV_WRITE_FILE_FAILED, L"Write file failed"},
    {DEV_RGB_NOT_READY, L"RGB image not ready"},
    {DEV_COLOR_CAMERA_UNSUPPORTED, L"Color camera not supported"},
};

}  // namespace

std::wstring ResultText(int code) {
  switch (code) {
    case 0:
      return L"OK";
    case SDK_ERR_IO:
      return L"SDK error: I/O failed";
    case SDK_ERR_TIMEOUT:
      return L"SDK error: Timeout";
    case SDK_ERR_FRAME:
      return L"SDK error: Frame format error";
    case SDK_ERR_UNKNOWN:
      return L"SDK error: Unknown";
    default:
      break;
  }
  if (code < 0) return L"SDK error: " + std::to_wstring(code);
  const wchar_t* text = L"Unknown device error code";
  for (const DeviceText& entry : kDeviceTexts)
    if (entry.code == code) text = entry.text;
  return L"Device error (" + std::to_wstring(code) + L"): " + text;
}
