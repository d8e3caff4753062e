#pragma once
// The function selector strip of the main window: four equal buttons, one per function kit, a band
// below them naming the kit on display, and a small turning wheel in the corner of each button whose
// kit is running. It draws IQVFuncSelector and forwards clicks to it; the controller decides.
#include "IQVFuncSelector.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <array>

class IQVFuncSelectorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreferredHeight = 64;
    static constexpr int kWheelSize = 10;

    explicit IQVFuncSelectorView(QWidget* parent = nullptr);

    IQVFuncSelector& selector() { return m_selector; }
    void setController(IQVFuncSelectorController* controller) { m_selector.setController(controller); }
    int currentButton() const { return m_selector.currentButton(); }
    void setCurrentButton(int kit);
    void clickToButton(int index);

    // Whether the wheel of a column (0 to 3) shows, as the last drawing found it.
    bool isWheelShown(int column) const;
    // The colour of a wheel's spokes over a button of that fill.
    static QColor wheelInk(const QColor& backdrop);

    // Colours of the strip (IColorUtil's targets): 1 a button at rest, 2 the pressed button and the
    // band, 3 the separators.
    QColor colorForTarget(int target) const;
    // The image of a kit's button, normal (phase 0) or active (phase 1).
    QIcon kitImage(int kit, int phase) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawButton(QPainter& painter, const QRectF& rect, int kit, bool pressed);
    void drawWheel(QPainter& painter, const QRectF& rect, const QColor& backdrop);

    IQVFuncSelector m_selector;
    std::array<bool, IQVFuncSelector::kColumnCount> m_wheelShown{};
    QTimer m_wheelTimer;
    int m_wheelPhase = 0;
    int m_toolTipColumn = -1;
};
