// The COM vocabulary the preview keeps: result codes, interface identifiers and the two
// interfaces of the frame callback. Plain C++; no platform headers are needed or included.
#pragma once

#include <cstdint>

namespace DShowPreview {

using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// The codes the preview returns. The values are the platform's, so that a log line
// "hr=0x%08X" reads the same as on Windows.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// A media element that is not installed (a missing GStreamer plugin).
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// The media framework has not been initialised on this process (InitMediaFramework).
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
// The elements of the capture chain could not be linked to each other.
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
// HRESULT_FROM_WIN32(ERROR_BUSY): the device is in use by another program.
inline constexpr HRESULT HRESULT_DEVICE_BUSY = static_cast<HRESULT>(0x800700AAu);
// HRESULT_FROM_WIN32(ERROR_TIMEOUT): the chain runs but delivered no frame in time.
inline constexpr HRESULT HRESULT_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): no video input device matches.
inline constexpr HRESULT HRESULT_NOT_FOUND = static_cast<HRESULT>(0x80070490u);
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND): the preview module is not where it belongs.
inline constexpr HRESULT HRESULT_MOD_NOT_FOUND = static_cast<HRESULT>(0x8007007Eu);
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND): the module lacks the entry point of this build.
inline constexpr HRESULT HRESULT_PROC_NOT_FOUND = static_cast<HRESULT>(0x8007007Fu);
// HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT): the module is there but cannot be loaded.
inline constexpr HRESULT HRESULT_BAD_EXE_FORMAT = static_cast<HRESULT>(0x800700C1u);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0579154A-2B53-4994-B0D0-E773148EFF85}
inline constexpr GUID IID_ISampleGrabberCB = {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};

// A media sample; the preview never receives one (SampleCB is not implemented).
struct IMediaSample;

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct ISampleGrabberCB : IUnknown {
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, const uint8_t* buffer, int32_t length) = 0;

 protected:
  ~ISampleGrabberCB() = default;
};

}  // namespace DShowPreview
