#pragma once
// The band at the bottom of the main window behind the status line: black at 10 % over what lies
// below; it keeps mouse clicks to itself. The status line on it is one line high whatever the
// status: the lines of a longer status show on one line, ended by an ellipsis where the strip ends.
// Main thread only.
#include <QLabel>
#include <QWidget>

class IQV3StatusView : public QWidget {
    Q_OBJECT
public:
    explicit IQV3StatusView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The status line: text() is the whole status; it asks for one line's height and no width of its
// own, so that neither a long nor a two-line status moves or widens what lies around the strip.
class IQV3StatusLine : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The one line drawn for the status in the line's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineHeight() const;
};
