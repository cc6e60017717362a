// GStreamer for the preview, set up once per process: the dialog's start-up calls
// InitMediaFramework where the platform's media framework would be initialised, and its
// teardown calls UninitMediaFramework after the preview has stopped.
//
// GStreamer cannot be started again once shut down in a process, so the last
// UninitMediaFramework only marks the framework unavailable to the preview (Start and the
// device search then return CO_E_NOTINITIALIZED); GStreamer itself stays loaded until exit.
// Threads: any; the dialog's thread in practice.
#pragma once

#include "com_types.h"

namespace DShowPreview {

// S_OK on the first call, S_FALSE when already initialised (each success is balanced by one
// UninitMediaFramework), E_FAIL when GStreamer cannot start.
HRESULT InitMediaFramework();
void UninitMediaFramework();
bool MediaFrameworkReady();

}  // namespace DShowPreview
