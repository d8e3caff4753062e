#pragma once
// The band at the bottom of the main window behind the status line: black at 10 % over what lies
// below; it keeps mouse clicks to itself. Main thread only.
#include <QWidget>

class IQV3StatusView : public QWidget {
    Q_OBJECT
public:
    explicit IQV3StatusView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
