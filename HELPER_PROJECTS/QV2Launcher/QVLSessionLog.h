#pragma once
// The launcher's session log "SessionLog_<start>.txt" in its data folder, written only while the
// launcher's information property list turns "FullLogDebug" on. The file is made on the first
// write and appended to, flushed line by line; when a write fails the text goes to the system log.
#include <QString>

class QVLSessionLog {
public:
    static void setEnabled(bool enabled);
    static bool isEnabled();
    static void setFolder(const QString& folder);

    // "**** " and the text, no line break.
    static void QVFullLog(const QString& text);
    // The text and a line break.
    static void QVFullLogLn(const QString& text);
    // The file in use; empty before the first write.
    static QString currentFilePath();
};
