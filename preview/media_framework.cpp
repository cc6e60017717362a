#include "media_framework.h"

#include <gst/gst.h>

#include <mutex>

namespace DShowPreview {
namespace {

std::mutex g_mutex;
int g_users = 0;

}  // namespace

HRESULT InitMediaFramework() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_users > 0) {
    ++g_users;
    return S_FALSE;
  }
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    g_clear_error(&error);
    return E_FAIL;
  }
  ++g_users;
  return S_OK;
}

void UninitMediaFramework() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_users > 0) --g_users;
}

bool MediaFrameworkReady() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_users > 0;
}

}  // namespace DShowPreview
