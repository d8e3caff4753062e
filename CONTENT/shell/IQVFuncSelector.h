#pragma once
// The function selector without its drawing: four equal columns, one per function kit (Backup,
// Archive, Clone, Synchronize), the kit on display, the click and the questions it asks its
// controller, and the places of the buttons, wheels and title band for a view of a given size.
// IQVFuncSelectorView draws it and forwards its mouse events here.
//
// Geometry is in the view's coordinates with y growing downwards: the buttons fill the top 60 % of
// the height, the title band the rest.
#include <QRectF>
#include <QString>

#include <array>

// What the selector asks and tells (the main window controller answers).
class IQVFuncSelectorController {
public:
    virtual ~IQVFuncSelectorController() = default;
    // May the display change from the current kit to the new one; false vetoes the click.
    virtual bool funcSelectorNeedChangeFromIndexToIndex(int fromKit, int toKit) = 0;
    // Is a run of this kit active (its wheel turns).
    virtual bool funcSelectorNeedShowIndicator(int kit) = 0;
    // Show this kit's interface (tabs, project list).
    virtual void changeCurrentFuncInterface3(int kit) = 0;
    // The current kit has changed.
    virtual void eventFunctionKitChanged() = 0;
};

class IQVFuncSelector {
public:
    static constexpr int kColumnCount = 4;
    static constexpr double kColumnWidth = 0.25;
    static constexpr double kBandFraction = 0.4;
    // Inset of a wheel from the top and from its button's right edge (the last button's: 5).
    static constexpr double kWheelInset = 3;
    static constexpr double kLastWheelInset = 5;

    struct Column {
        int left = 0;
        int right = 0;
    };

    // A null controller is ignored; the controller is not owned.
    void setController(IQVFuncSelectorController* controller);
    IQVFuncSelectorController* controller() const { return m_controller; }

    // The kit on display, 1 to 4; 0 until it is first known.
    int currentButton() const { return m_pressedButton; }
    // Another kit is stored and the controller shows its interface; the same kit does nothing.
    void setCurrentButton(int kit);
    // The controller switched the kit itself: the selector shows it without telling it back.
    void showButton(int kit) { m_pressedButton = kit; }
    // Before the first drawing: the kit on display becomes the application's current kit (the
    // controller is not told).
    void takeKitForDrawing(int applicationKit);

    // A click at x in a view of the given width: changes to the kit under the pointer unless it is
    // on display or the controller vetoes. True when the kit changed.
    bool mouseDown(double x, double viewWidth);
    // As a click on the button of column index (1, 2 or 3; anything else the first), also for the kit
    // on display.
    bool clickToButton(int index);

    // ---- Geometry
    static std::array<Column, kColumnCount> columns(double viewWidth);
    // The column whose left edge < x <= its right edge; -1 for none.
    static int columnAt(double x, double viewWidth);
    static QRectF buttonRect(int column, double viewWidth, double viewHeight);
    static QRectF bandRect(double viewWidth, double viewHeight);
    // The part of a column that shows its tool tip.
    static QRectF trackingRect(int column, double viewWidth, double viewHeight);
    // Where the wheel of a column sits: its top-right corner, inside the button.
    static QRectF wheelRect(int column, double viewWidth, double viewHeight, double wheelSize);

    // ---- Texts
    // "Backup", "Archive", "Clone", "Synchronize" for kits 1 to 4.
    static QString titleForKit(int kit);
    // The title shown in the band: the kit on display, "Backup" for anything but 2, 3 and 4.
    QString bandTitle() const;
    // The tool tip of a column ("Backup view"...); empty for anything but 0 to 3.
    static QString toolTipForColumn(int column);

private:
    void changeKit(int kit);

    int m_pressedButton = 0;
    IQVFuncSelectorController* m_controller = nullptr;
};
