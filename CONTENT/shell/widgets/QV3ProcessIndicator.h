#pragma once
// The spinning wheel of the project rows and the function selector. Every wheel that spins is painted
// from one shared timer (one tick moves all of them a step), so a hundred running rows cost one timer.
// Main thread only.
#include <QWidget>

class QV3ProcessIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 17;
    static constexpr int kSpokes = 12;
    static constexpr int kTickMs = 80;

    // Hidden, animation started, regular size, drawn while stopped: as the kit controllers make them.
    explicit QV3ProcessIndicator(QWidget* parent = nullptr);
    ~QV3ProcessIndicator() override;

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }
    // The spoke that is brightest now (0 to 11), the same for every wheel.
    static int currentStep();
    // How many wheels the shared timer moves now (spinning and shown).
    static int spinningCount();
    static bool sharedTimerActive();

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateRegistration();

    bool m_animating = false;
};
