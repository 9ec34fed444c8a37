#pragma once

// File-system paths between the core (the file system's own bytes) and Qt.
// Paths are not 8-bit message text: they keep every character the file system
// allows, which Windows-1252 could not.

#include <QFile>
#include <QString>

#include <string>

namespace orveld::reports {

inline QString pathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace orveld::reports
