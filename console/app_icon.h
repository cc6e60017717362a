// The application icon (resource 128): a face inside a scanner's corner marks, drawn here at
// any size, each size when it is first asked for. console/orlin.svg is the same picture for
// the desktop entry.
//
// Threads: GUI thread, after the application object exists.
#pragma once

#include <QIcon>
#include <QImage>

namespace orlin::console {

QImage DrawAppIcon(int size);
QIcon LoadAppIcon();

}  // namespace orlin::console
