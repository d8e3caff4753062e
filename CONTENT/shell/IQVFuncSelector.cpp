/*
 * Keeps the kit on display and works out which column a click hits and where buttons, wheels and
 * the title band lie. A click becomes a column, then a kit (column + 1), and goes through
 * changeKit, where the controller may veto. If it agrees, the new kit is stored before the
 * controller is told to show it, and the application's current kit is set before the change event.
 * Clicks, buttons and wheels share the edges from columns, while the tool tip areas add up their
 * own.
 */
#include "IQVFuncSelector.h"

#include "ICommon.h"
#include "QVFormat.h"
#include "QVMessageTables.h"

#include <cmath>

void IQVFuncSelector::setController(IQVFuncSelectorController* controller)
{
    if (controller)
        m_controller = controller;
}

void IQVFuncSelector::setCurrentButton(int kit)
{
    if (kit == m_pressedButton)
        return;
    // Stored before the call, so a controller that calls back with the same kit stops at the check
    // above.
    m_pressedButton = kit;
    if (m_controller)
        m_controller->changeCurrentFuncInterface3(kit);
}

void IQVFuncSelector::takeKitForDrawing(int applicationKit)
{
    // Just the unknown state 0 is filled in; a kit already on display stays.
    if (m_pressedButton == 0)
        m_pressedButton = applicationKit;
}

bool IQVFuncSelector::mouseDown(double x, double viewWidth)
{
    const int column = columnAt(x, viewWidth);
    if (column < 0 || column + 1 == m_pressedButton)
        return false;
    const int before = m_pressedButton;
    changeKit(column + 1);
    // changeKit returns nothing, so a veto shows as an unchanged kit.
    return m_pressedButton != before;
}

bool IQVFuncSelector::clickToButton(int index)
{
    // Index 2 gives kit 3; 0 or 4 gives kit 1.
    const int kit = (index >= 1 && index <= 3) ? index + 1 : 1;
    const int before = m_pressedButton;
    changeKit(kit);
    return m_pressedButton != before;
}

void IQVFuncSelector::changeKit(int kit)
{
    if (m_controller && !m_controller->funcSelectorNeedChangeFromIndexToIndex(m_pressedButton, kit))
        return;
    // For the kit already on display this does nothing, yet the two steps below still run.
    setCurrentButton(kit);
    ICommon::setCurrentFunctionKit(kit);
    if (m_controller)
        m_controller->eventFunctionKitChanged();
}

// ---------------------------------------------------------------------------------------------
// Geometry

std::array<IQVFuncSelector::Column, IQVFuncSelector::kColumnCount> IQVFuncSelector::columns(double viewWidth)
{
    std::array<Column, kColumnCount> result;
    int left = 0;
    for (int i = 0; i < kColumnCount; ++i) {
        // Each edge is truncated and the next column starts from it. Width 750 gives right edges
        // 187, 374, 561 and 748, and the last is then moved to 750.
        int right = static_cast<int>(std::trunc(kColumnWidth * viewWidth + left));
        // The last column reaches the view's edge.
        if (i == kColumnCount - 1 && viewWidth > right)
            right = static_cast<int>(std::trunc(viewWidth));
        result[i] = {left, right};
        left = right;
    }
    return result;
}

int IQVFuncSelector::columnAt(double x, double viewWidth)
{
    const auto all = columns(viewWidth);
    for (int i = 0; i < kColumnCount; ++i)
        if (all[i].left < x && x <= all[i].right)
            return i;
    return -1;
}

QRectF IQVFuncSelector::buttonRect(int column, double viewWidth, double viewHeight)
{
    // at() throws for a column outside 0 to 3.
    const Column c = columns(viewWidth).at(column);
    const double x = c.left + (column > 0 ? 1 : 0);
    return QRectF(x, 0, c.right - x, (1.0 - kBandFraction) * viewHeight);
}

QRectF IQVFuncSelector::bandRect(double viewWidth, double viewHeight)
{
    const double top = (1.0 - kBandFraction) * viewHeight;
    return QRectF(0, top, viewWidth, viewHeight - top);
}

QRectF IQVFuncSelector::trackingRect(int column, double viewWidth, double viewHeight)
{
    // Each next area starts one point after the last one's width (in single precision).
    float x = 0;
    // Width 400 gives starts at 0, 101, 202 and 303.
    for (int i = 0; i < column; ++i)
        x = static_cast<float>(x + kColumnWidth * viewWidth + 1);
    return QRectF(x, 0, kColumnWidth * viewWidth, (1.0 - kBandFraction) * viewHeight);
}

QRectF IQVFuncSelector::wheelRect(int column, double viewWidth, double viewHeight, double wheelSize)
{
    const QRectF button = buttonRect(column, viewWidth, viewHeight);
    const double inset = column == kColumnCount - 1 ? kLastWheelInset : kWheelInset;
    // For width 750 and a wheel of 16, the last wheel starts at 750 - 16 - 5 = 729.
    return QRectF(button.x() + button.width() - wheelSize - inset, kWheelInset, wheelSize, wheelSize);
}

// ---------------------------------------------------------------------------------------------
// Texts

QString IQVFuncSelector::titleForKit(int kit)
{
    switch (kit) {
    case 2:
        return QVLocalized("Archive");
    case 3:
        return QVLocalized("Clone");
    case 4:
        return QVLocalized("Synchronize");
    default:
        return QVLocalized("Backup");
    }
}

QString IQVFuncSelector::bandTitle() const { return titleForKit(m_pressedButton); }

QString IQVFuncSelector::toolTipForColumn(int column)
{
    if (column < 0 || column >= kColumnCount)
        return QString();
    // Relies on the tool tip ids following qttBackupView in column order.
    return QVToolTipStr(qttBackupView + column);
}
