// Command codes, message types and result codes of the module protocol.
#pragma once

#include <cstdint>

inline constexpr uint8_t MSG_REPLY = 0x00;
inline constexpr uint8_t MSG_NOTE = 0x01;
inline constexpr uint8_t MSG_DATA = 0x02;

inline constexpr uint8_t CMD_RESET = 0x10;
inline constexpr uint8_t CMD_GET_STATUS = 0x11;
inline constexpr uint8_t CMD_VERIFY = 0x12;
inline constexpr uint8_t CMD_ENROLL = 0x13;
inline constexpr uint8_t CMD_SNAP_IMAGE = 0x16;
inline constexpr uint8_t CMD_GET_SAVED_IMAGE = 0x17;
inline constexpr uint8_t CMD_UPLOAD_IMAGE = 0x18;
inline constexpr uint8_t CMD_ENROLL_SINGLE = 0x1D;
inline constexpr uint8_t CMD_DEL_USER = 0x20;
inline constexpr uint8_t CMD_DEL_ALL = 0x21;
inline constexpr uint8_t CMD_GET_USER_INFO = 0x22;
inline constexpr uint8_t CMD_GET_ALL_USER_ID = 0x24;
inline constexpr uint8_t CMD_DUP_CHECK = 0x90;
inline constexpr uint8_t CMD_TEMPLATE_DOWNLOAD = 0xA0;
inline constexpr uint8_t CMD_TEMPLATE_COMMIT = 0xA1;
inline constexpr uint8_t CMD_TEMPLATE_UPLOAD = 0xA2;

// Host-side outcomes.
inline constexpr int SDK_ERR_IO = -1;
inline constexpr int SDK_ERR_TIMEOUT = -2;
inline constexpr int SDK_ERR_FRAME = -3;
inline constexpr int SDK_ERR_UNKNOWN = -4;

// Result bytes the module reports.
inline constexpr int DEV_COMMAND_REJECTED = 1;
inline constexpr int DEV_PROCESS_TERMINATED = 2;
inline constexpr int DEV_CAMERA_OPEN_FAILED = 4;
inline constexpr int DEV_UNKNOWN_ERROR = 5;
inline constexpr int DEV_INVALID_PARAMETER = 6;
inline constexpr int DEV_OUT_OF_MEMORY = 7;
inline constexpr int DEV_NO_ENROLLED_USER = 8;
inline constexpr int DEV_MAX_USER_COUNT = 9;
inline constexpr int DEV_FACE_ALREADY_ENROLLED = 10;
inline constexpr int DEV_LIVENESS_FAILED = 12;
inline constexpr int DEV_TIMEOUT = 13;
inline constexpr int DEV_READ_FILE_FAILED = 19;
inline constexpr int DEV_WRITE_FILE_FAILED = 20;
inline constexpr int DEV_RGB_NOT_READY = 23;
inline constexpr int DEV_COLOR_CAMERA_UNSUPPORTED = 240;

// Enrollment directions, in the order of the five passes.
inline constexpr uint8_t kEnrollDirections[5] = {0x01, 0x02, 0x04, 0x08, 0x10};
inline constexpr uint8_t kAllDirectionsMask = 0x1F;
inline constexpr uint16_t kNoUserId = 0xFFFF;
