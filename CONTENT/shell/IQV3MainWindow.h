#pragma once
// The main window. Its panes arrive with the function kits; for now it is the empty frame.
#include <QMainWindow>

class IQV3MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 740;
    static constexpr int kMinimumHeight = 500;

    explicit IQV3MainWindow(QWidget* parent = nullptr);
};
