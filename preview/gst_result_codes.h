// The result code of a GStreamer failure, for a caller that reports HRESULTs.
//
//   resource busy (the camera is used by another program)   0x800700AA  HRESULT_DEVICE_BUSY
//   resource not authorised (no permission for the device)  0x80070005  E_ACCESSDENIED
//   resource not found (the device went away)               0x80070490  HRESULT_NOT_FOUND
//   missing plugin, no decoder for the stream               0x80040154  REGDB_E_CLASSNOTREG
//   negotiation, wrong stream type or format                0x80040200  VFW_E_INVALIDMEDIATYPE
//   anything else, or no error given                        0x80004005  E_FAIL
#pragma once

#include "com_types.h"

typedef struct _GError GError;

namespace DShowPreview {

HRESULT HresultFromGstError(const GError* error);

}  // namespace DShowPreview
