#pragma once
// The process view of a kit pane: a round start/stop button and, right of it, a progress bar built
// from three pictures with the percentage written over it. The state (0 disabled, 1 ready to start,
// 2 running) and the percentage are one pair kept under a lock: runners set it from any thread, and
// the view is only marked for redrawing, on the main thread; the setter never runs the event loop.
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QInputEvent;

class IQVProcessIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit IQVProcessIndicatorView(QWidget* parent = nullptr);

    // The object that receives mainButtonClickedOn(IQVProcessIndicatorView*) (an invokable or slot).
    void setReceiver(QObject* receiver) { idReceiver = receiver; }

    int buttonState() const;
    void setButtonState(int state);        // no redraw
    int indicatorState() const;            // whole-number part of the percentage
    double indicatorValue() const;
    void setIndicatorState(double value);  // capped at 100, no redraw
    // State and percentage together: the controllers' entry, from any thread.
    void setStateButton(int state, double value);

    QRect buttonFrame() const { return m_buttonFrame; }
    // The input that comes now is taken for the state shown before the last change: that change
    // ended a hold of the main thread, and what the user did meanwhile is still coming.
    bool takesQueuedInput() const { return m_queuedInput.isActive(); }
    // A command for this button that the menu or its key gives: YES when the button shows now what
    // it had drawn when the input that gave the command was made (a run that ended meanwhile makes
    // a stop into a start). A command that no input of the last moment gave is taken as it comes.
    bool takesCommandNow() const;
    // The clock the window system stamps input with, in milliseconds.
    static qint64 monotonicMSecs();
    // The track's pictures and the text that drawing shows now (what a test asks).
    static QString percentText(double value);

    QSize sizeHint() const override { return QSize(240, 28); }

signals:
    // The main button was clicked (also sent to the receiver). A click whose button changed between
    // press and release (a run ended or began meanwhile) is not sent: it meant what is no longer shown.
    void mainButtonClickedOn(IQVProcessIndicatorView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void drawBackupIndicator(QPainter& painter, const QRect& area, int Y, int state, double value);
    void drawButton(QPainter& painter, const QRect& rect, int Y, int state);
    static void drawText(QPainter& painter, const QString& text, const QRectF& rect, double fontSize, const QColor& colour);
    bool insideButton(const QPointF& point) const;
    int buttonImageWidth() const;
    void markForRedraw();

    mutable QMutex m_lock; // guards m_indicatorState and m_buttonState
    double m_indicatorState = 0;
    int m_buttonState = 0;
    QRect m_buttonFrame;
    QPointer<QObject> idReceiver;
    bool _bHilited = false;
    // The button state the press met: a click is taken for what the button showed then.
    int m_stateAtPress = 0;

    // A step of a run that held the main thread leaves the user's input of that time queued; it
    // comes once the loop turns again, after the button has changed. While a run shows, a heartbeat
    // tells whether the loop turned; a change that ends such a hold takes the input that comes at
    // once after it for the state that showed when it was made.
    void noteStateChange(int before, int after);
    int shownStateForInput() const;

    // What the button showed when the press was made. The window system stamps its input with the
    // monotonic clock in milliseconds (X keeps the low 32 bits): a press so stamped is judged by its
    // own time against the times the button's states were drawn, and a state drawn less than a
    // moment before the press was not yet seen. A press stamped otherwise (another clock, none) is
    // taken as shownStateForInput says.
    int shownStateAtPress(const QInputEvent* event) const;
    int shownStateAt(quint64 stamp) const;
    static constexpr qint64 kCommandInputMSecs = 1000;
    void noteDrawn(int state);
    struct Drawn {
        qint64 atMSecs = 0;
        int state = 0;
    };
    static constexpr int kDrawnKept = 16;
    static constexpr qint64 kSeenAfterMSecs = 100;
    static constexpr qint64 kOwnClockMSecs = 60000;
    static constexpr qint64 kClockSkewMSecs = 20;
    QList<Drawn> m_drawn; // oldest first; before the first, nothing showed
    static constexpr int kHeartbeatMSecs = 100;
    static constexpr int kHeldMSecs = 1000;
    static constexpr int kQueuedInputMSecs = 150;
    QTimer m_heartbeat;
    QElapsedTimer m_lastBeat;
    QTimer m_queuedInput;
    int m_stateBeforeHold = 0;
};
