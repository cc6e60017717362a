#include "gst_result_codes.h"

#include <gst/gst.h>

namespace DShowPreview {

HRESULT HresultFromGstError(const GError* error) {
  if (error == nullptr) return E_FAIL;
  if (error->domain == GST_RESOURCE_ERROR) {
    switch (error->code) {
      case GST_RESOURCE_ERROR_BUSY:
        return HRESULT_DEVICE_BUSY;
      case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
        return E_ACCESSDENIED;
      case GST_RESOURCE_ERROR_NOT_FOUND:
        return HRESULT_NOT_FOUND;
      default:
        return E_FAIL;
    }
  }
  if (error->domain == GST_CORE_ERROR) {
    switch (error->code) {
      case GST_CORE_ERROR_MISSING_PLUGIN:
        return REGDB_E_CLASSNOTREG;
      case GST_CORE_ERROR_NEGOTIATION:
        return VFW_E_INVALIDMEDIATYPE;
      default:
        return E_FAIL;
    }
  }
  if (error->domain == GST_STREAM_ERROR) {
    switch (error->code) {
      case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        return REGDB_E_CLASSNOTREG;
      case GST_STREAM_ERROR_WRONG_TYPE:
      case GST_STREAM_ERROR_FORMAT:
        return VFW_E_INVALIDMEDIATYPE;
      default:
        return E_FAIL;
    }
  }
  return E_FAIL;
}

}  // namespace DShowPreview
