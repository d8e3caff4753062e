#pragma once
// A small button drawn only from pictures: normal ("povorot"), pressed ("povorot_press") and disabled
// ("povorot_dis"), each drawn once at its own size at the frame's origin, never scaled. The pictures
// are loaded once for the whole application. Main thread only.
#include <QAbstractButton>
#include <QIcon>
#include <QStringList>

class QVToggleHeadButtonCell {
public:
    static void load();
    static QStringList imageNames();
    // The picture for a look: disabled whatever the highlight, else pressed or normal.
    static QIcon pictureFor(bool enabled, bool highlighted);
    static void drawInteriorWithFrame(QPainter* painter, const QRect& frame, bool enabled, bool highlighted);
};

class QVToggleHeadButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QVToggleHeadButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
