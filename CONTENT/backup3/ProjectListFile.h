#pragma once
// What the project containers share about their list files: an unreadable list file is never
// overwritten, it is moved aside under a dated name before the first save.
#include <QString>

class ProjectListFile {
public:
    // Moves the file at path to "Projects unreadable <date>.plist" (" 2", " 3", ... when taken) in its
    // folder; *aside gets the new path. YES when nothing is at path or the move worked.
    static bool moveAside(const QString& path, QString* aside);
};
