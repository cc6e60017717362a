#include "preview_module.h"

// Where programs load no module (Windows), the chain is linked into the console.
#if defined(_WIN32) && !defined(ORLIN_PREVIEW_LINKED)
#define ORLIN_PREVIEW_LINKED 1
#endif

#ifndef ORLIN_PREVIEW_LINKED
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "capture_module.h"
#include "capture_settings.h"
#include "orlin_version.h"

#ifdef ORLIN_PREVIEW_LINKED
// Where no module is loaded (Windows), the chain is linked in and its table taken directly.
extern "C" const DShowPreview::CaptureModule* orlin_capture_module();
#endif

namespace DShowPreview {
namespace {

std::mutex g_mutex;
std::string g_path;                       // set by SetPreviewModulePath; empty: the default
const CaptureModule* g_module = nullptr;  // once loaded, for the rest of the process

#ifndef ORLIN_PREVIEW_LINKED

// The running program's own path, from the kernel; empty when it cannot be read.
std::string OwnPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string DefaultPath() { return PreviewModulePathFor(OwnPath()); }

HRESULT Refuse(HRESULT hr, const std::string& text, std::string* why) {
  if (why != nullptr) *why = text;
  return hr;
}

// Opens the module without following a link and without waiting on a FIFO, and looks at what
// it is. On S_OK *fd is open.
HRESULT OpenChecked(const std::string& path, int* fd, std::string* why) {
  *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (*fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      return Refuse(HRESULT_MOD_NOT_FOUND, "preview module not found: " + path, why);
    if (error == ELOOP)
      return Refuse(E_ACCESSDENIED, "preview module refused: " + path + " is a symbolic link", why);
    return Refuse(
        E_ACCESSDENIED,
        "preview module refused: " + path + " cannot be read (" + std::strerror(error) + ")", why);
  }
  struct stat st {};
  std::string problem;
  if (fstat(*fd, &st) != 0) {
    problem = std::string(" cannot be read (") + std::strerror(errno) + ")";
  } else if (!S_ISREG(st.st_mode)) {
    problem = " is not a regular file";
  } else if (st.st_uid != 0 && st.st_uid != geteuid()) {
    problem = " is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & S_IWOTH) != 0 ||
             ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0 && st.st_gid != getegid())) {
    problem = " can be written by other users";
  }
  if (problem.empty()) return S_OK;
  close(*fd);
  *fd = -1;
  return Refuse(E_ACCESSDENIED, "preview module refused: " + path + problem, why);
}

// Loads the very file that was checked, through its descriptor (nothing can be swapped in
// between); directly by its path where /proc is not there.
void* LoadChecked(const std::string& path, int fd, std::string* loaderError) {
  const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
  const std::string& name = access(viaFd.c_str(), F_OK) == 0 ? viaFd : path;
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    std::string text = error != nullptr ? error : "unknown error";
    // The loader names what it was given first; the message names the path already.
    if (text.rfind(name + ": ", 0) == 0) text.erase(0, name.size() + 2);
    for (size_t at = text.find(viaFd); at != std::string::npos;
         at = text.find(viaFd, at + path.size()))
      text.replace(at, viaFd.size(), path);
    *loaderError = text;
  }
  return handle;
}

#endif

HRESULT LoadLocked(std::string* why) {
  if (g_module != nullptr) return S_OK;
#ifdef ORLIN_PREVIEW_LINKED
  (void)why;
  g_module = orlin_capture_module();
  return S_OK;
#else
  const std::string path = g_path.empty() ? DefaultPath() : g_path;
  int fd = -1;
  if (const HRESULT hr = OpenChecked(path, &fd, why); Failed(hr)) return hr;
  std::string loaderError;
  void* handle = LoadChecked(path, fd, &loaderError);
  close(fd);
  if (handle == nullptr)
    return Refuse(HRESULT_BAD_EXE_FORMAT,
                  "preview module cannot be loaded: " + path + ": " + loaderError, why);
  const auto entry = reinterpret_cast<CaptureModuleEntry>(dlsym(handle, kCaptureModuleEntry));
  const CaptureModule* module = entry != nullptr ? entry() : nullptr;
  std::string problem;
  if (module == nullptr) {
    problem = " has no entry point";
  } else if (std::strcmp(module->version, ORLIN_VERSION) != 0 ||
             module->settingsSize != sizeof(CaptureSettings)) {
    problem = std::string(" is of another build (version ") + module->version + ", this is " +
              ORLIN_VERSION + ")";
  }
  if (!problem.empty()) {
    dlclose(handle);
    return Refuse(HRESULT_PROC_NOT_FOUND, "preview module " + path + problem, why);
  }
  // Never unloaded: GStreamer cannot be loaded twice in a process.
  g_module = module;
  return S_OK;
#endif
}

const CaptureModule* Loaded() {
  std::lock_guard lock(g_mutex);
  return g_module;
}

}  // namespace

bool CaptureBuilt() { return true; }

std::string PreviewModulePathFor(const std::string& program) {
#ifdef ORLIN_PREVIEW_LINKED
  (void)program;
  return {};
#else
  if (program.empty()) return ORLIN_PREVIEW_MODULE_FILE;
  const std::filesystem::path here = std::filesystem::path(program).parent_path();
  return (here / ORLIN_PREVIEW_MODULE_FROM_BINDIR / ORLIN_PREVIEW_MODULE_FILE)
      .lexically_normal()
      .string();
#endif
}

std::string PreviewModulePath() {
#ifdef ORLIN_PREVIEW_LINKED
  return {};
#else
  std::lock_guard lock(g_mutex);
  return g_path.empty() ? DefaultPath() : g_path;
#endif
}

void SetPreviewModulePath(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_path = path;
}

HRESULT LoadPreviewModule(std::string* why) {
  std::lock_guard lock(g_mutex);
  return LoadLocked(why);
}

bool PreviewModuleLoaded() { return Loaded() != nullptr; }

HRESULT InitModuleFramework(std::string* why) {
  if (const HRESULT hr = LoadPreviewModule(why); Failed(hr)) return hr;
  return Loaded()->init();
}

void UninitModuleFramework() {
  if (const CaptureModule* module = Loaded()) module->uninit();
}

bool ModuleFrameworkReady() {
  const CaptureModule* module = Loaded();
  return module != nullptr && module->ready();
}

std::vector<std::wstring> CaptureDeviceNames() {
  std::vector<std::wstring> names;
  if (Failed(LoadPreviewModule())) return names;
  for (const auto& name : Loaded()->deviceNames(CurrentCaptureSettings()))
    if (name) names.push_back(*name);
  return names;
}

LoadedPreview::LoadedPreview() = default;

LoadedPreview::~LoadedPreview() { Stop(); }

HRESULT LoadedPreview::Start(FrameSink* sink, const std::wstring& deviceName) {
  if (!m_session) {
    const CaptureModule* module = Loaded();
    if (module == nullptr) return CO_E_NOTINITIALIZED;
    m_session.reset(module->newSession());
    if (!m_session) return E_OUTOFMEMORY;
  }
  return m_session->Start(sink, deviceName, CurrentCaptureSettings(), m_stoppedHandler);
}

void LoadedPreview::Stop() {
  if (m_session) m_session->Stop();
}

bool LoadedPreview::HoldsChain() const { return m_session && m_session->HoldsChain(); }

}  // namespace DShowPreview
