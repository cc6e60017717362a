// The names under which the console's choices are remembered in its settings.
#pragma once

#include <QString>

namespace orlin::console {

inline const QString kPortKey = QStringLiteral("port");
inline const QString kBaudKey = QStringLiteral("baud");
inline const QString kReconnectKey = QStringLiteral("reconnect");
inline const QString kTimestampsKey = QStringLiteral("log/timestamps");
inline const QString kPositionKey = QStringLiteral("window/position");
// The window's size, per screen: this and the screen's name.
inline const QString kSizeKeyPrefix = QStringLiteral("window/size/");
// The folder of the last file or folder chosen in a file or folder dialog.
inline const QString kFolderKey = QStringLiteral("files/folder");

}  // namespace orlin::console
