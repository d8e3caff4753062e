#pragma once
// The About box: the application's icon, its name, its version and build, and the copyright line of
// the bundle's Info.plist ("CFBundleName", "CFBundleShortVersionString", "CFBundleVersion",
// "NSHumanReadableCopyright"). Opens over the main window. Main thread only.
#include <QDialog>

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // The texts shown, from the bundle.
    static QString nameText();
    static QString versionText();
    static QString copyrightText();
};
