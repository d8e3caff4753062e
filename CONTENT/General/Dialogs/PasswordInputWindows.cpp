/*
 * Puts the three password windows on screen for an IPasswordInputDialog, which holds the state and
 * makes the decisions. User input goes through the connections made in bind to m_dialog; its
 * controlChanged signal comes back to show, which copies the control's state to the widget. All
 * windows are built together on first use and then kept. A button click closes nothing by itself:
 * runModal blocks until the window is ended, normally through stopModal with a result code.
 */
#include "PasswordInputWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using Control = IPasswordInputDialog::Control;
using Window = IPasswordInputDialog::Window;

namespace {

// Escape and the window's close box go to the dialog as its close action.
class DialogWindow : public QDialog {
public:
    // onClose is called without a check, so it must not be empty.
    explicit DialogWindow(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}
    // The base reject is deliberately left out: the window stays open until the dialog reacts to
    // the close action and ends it.
    void reject() override { m_onClose(); }

private:
    std::function<void()> m_onClose;
};

// The field has no parent yet; it gets one when the layout holding it is installed in a window.
// The same holds for the other helpers here. Object names such as "password" repeat between
// windows, so a search by name must start from one window.
QLineEdit* passwordField(const char* name)
{
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setEchoMode(QLineEdit::Password);
    field->setMinimumWidth(240);
    return field;
}

QLabel* textLine(const char* name, bool warning = false)
{
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    if (warning)
        label->setStyleSheet(QStringLiteral("color: #c00000;"));
    return label;
}

QCheckBox* checkBox(const char* name)
{
    auto* box = new QCheckBox;
    box->setObjectName(QLatin1String(name));
    return box;
}

QHBoxLayout* buttonRow(QPushButton** ok, QPushButton** cancel)
{
    *ok = new QPushButton;
    (*ok)->setObjectName(QStringLiteral("ok"));
    (*ok)->setDefault(true);
    *cancel = new QPushButton;
    (*cancel)->setObjectName(QStringLiteral("cancel"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(*cancel);
    row->addWidget(*ok);
    return row;
}

} // namespace

PasswordInputWindows::PasswordInputWindows(IPasswordInputDialog* dialog)
    : m_dialog(dialog)
{
    // Changes signalled before the windows are built find no widget in show and are dropped; bind
    // and runModal read the state afresh later.
    connect(m_dialog, &IPasswordInputDialog::controlChanged, this, &PasswordInputWindows::show);
    // The size field refuses an edit with the desktop's beep.
    m_dialog->sizeFormatter()->setBeep([] { QApplication::beep(); });
}

PasswordInputWindows::~PasswordInputWindows()
{
    // The windows have no parent, so they are deleted here, and their widgets with them. A window
    // already gone reads as null, which delete accepts.
    for (const QPointer<QDialog>& w : std::as_const(m_windows))
        delete w.data();
}

QDialog* PasswordInputWindows::window(Window which)
{
    // build fills in all three windows at once, so an empty map is the only sign needed that it
    // has not run.
    if (m_windows.isEmpty())
        build();
    return m_windows.value(which);
}

// Ties a widget to its control in both directions and gives it its first state. Call it only once
// the widget sits in a window's layout: show may make it visible, and a widget without a parent
// would then open as a window of its own.
void PasswordInputWindows::bind(Control control, QWidget* widget)
{
    // Must come before the call of show below, which finds the widget through this map.
    m_widgets.insert(control, widget);
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        // textEdited fires for the user's edits but not for setText, so neither show nor the line
        // that puts back a refused text causes another round. When typeText refuses an edit, the
        // field returns to the text the dialog still holds.
        connect(field, &QLineEdit::textEdited, this, [this, control, field](const QString& text) {
            if (!m_dialog->typeText(control, text))
                field->setText(m_dialog->controlState(control).text);
        });
        // Sent when Return is pressed or the field loses the focus.
        connect(field, &QLineEdit::editingFinished, this, [this, control] { m_dialog->leaveField(control); });
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // clicked, unlike toggled, is not sent by setChecked, so show can set the box without
        // reporting back to the dialog.
        connect(box, &QCheckBox::clicked, this, [this, control](bool on) { m_dialog->setSwitch(control, on); });
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        connect(button, &QPushButton::clicked, this, [this, control] { m_dialog->click(control); });
    }
    show(control);
}

void PasswordInputWindows::show(Control control)
{
    QWidget* widget = m_widgets.value(control);
    if (!widget)
        return;
    const IPasswordInputDialog::ControlState& state = m_dialog->controlState(control);
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        // setText moves the cursor to the end, even for equal text. Comparing first lets the user
        // type in the middle of a field while the dialog signals changes.
        if (field->text() != state.text)
            field->setText(state.text);
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setText(state.text);
        box->setChecked(state.checked);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(state.text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // This label carries a pixmap, which setText would replace; only its enabled and visible
        // states follow the dialog.
        if (control != Control::DIMismatchIcon)
            label->setText(state.text);
    }
    widget->setEnabled(state.enabled);
    widget->setVisible(state.visible);
    // Hiding the field alone would leave its "Size limit:" and "GB" labels standing, so the whole
    // form row is switched.
    if (control == Control::DISizeLimit && m_sizeForm && m_sizeRow)
        m_sizeForm->setRowVisible(m_sizeRow, state.visible);
}

// Creates the windows one after another in the same order: widgets, layouts, then bind. The order
// matters because bind may show a widget, which by then needs its window as parent.
void PasswordInputWindows::build()
{
    auto makeWindow = [this](Window which, const char* name) {
        // Escape and the close box reach the dialog as clickClose, the same for all three windows.
        auto* w = new DialogWindow([this] { m_dialog->clickClose(); });
        w->setObjectName(QLatin1String(name));
        w->setWindowModality(Qt::ApplicationModal);
        m_windows.insert(which, w);
        return w;
    };
    // Reused for each window: buttonRow overwrites both, so a window's buttons must be bound
    // before the next row is made.
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;

    // Small window: enter a password.
    {
        QDialog* w = makeWindow(Window::Small, "wSmallDlg");
        auto* layout = new QVBoxLayout(w);
        QLabel* prompt = textLine("prompt");
        QLineEdit* password = passwordField("password");
        QCheckBox* remember = checkBox("remember");
        QLabel* warning = textLine("warning", true);
        layout->addWidget(prompt);
        layout->addWidget(password);
        layout->addWidget(remember);
        layout->addWidget(warning);
        layout->addLayout(buttonRow(&ok, &cancel));
        bind(Control::SmallPrompt, prompt);
        bind(Control::SmallPassword, password);
        bind(Control::SmallRemember, remember);
        bind(Control::SmallWarning, warning);
        bind(Control::SmallOk, ok);
        bind(Control::SmallCancel, cancel);
    }
    // Full window: set a password.
    {
        QDialog* w = makeWindow(Window::Full, "wFullDlg");
        auto* layout = new QVBoxLayout(w);
        QLabel* prompt = textLine("prompt");
        QLineEdit* password = passwordField("password");
        QLineEdit* verify = passwordField("verify");
        QLabel* note = textLine("note");
        QCheckBox* remember = checkBox("remember");
        auto* form = new QFormLayout;
        form->addRow(tr("Password:"), password);
        form->addRow(tr("Verify:"), verify);
        layout->addWidget(prompt);
        layout->addLayout(form);
        layout->addWidget(note);
        layout->addWidget(remember);
        layout->addLayout(buttonRow(&ok, &cancel));
        bind(Control::FullPrompt, prompt);
        bind(Control::FullPassword, password);
        bind(Control::FullVerify, verify);
        bind(Control::FullNote, note);
        bind(Control::FullRemember, remember);
        bind(Control::FullOk, ok);
        bind(Control::FullCancel, cancel);
    }
    // Creation window: password protection and size of a new disk image.
    {
        QDialog* w = makeWindow(Window::DICreation, "wDICreationDlg");
        auto* layout = new QVBoxLayout(w);
        QCheckBox* protect = checkBox("protect");
        QLineEdit* password = passwordField("password");
        QLineEdit* verify = passwordField("verify");
        auto* mismatch = new QLabel;
        mismatch->setObjectName(QStringLiteral("mismatchIcon"));
        const int iconSize = w->style()->pixelMetric(QStyle::PM_SmallIconSize);
        mismatch->setPixmap(w->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
        QCheckBox* remember = checkBox("remember");
        auto* size = new QLineEdit;
        size->setObjectName(QStringLiteral("sizeLimit"));
        // setValidator takes no ownership; the formatter is the dialog's, got through the same
        // call on which the constructor sets the beep.
        size->setValidator(m_dialog->sizeFormatter());
        size->setAlignment(Qt::AlignRight);
        QLabel* sourceNote = textLine("sourceNote");
        QLabel* warning = textLine("warning", true);

        auto* verifyRow = new QHBoxLayout;
        verifyRow->addWidget(verify);
        verifyRow->addWidget(mismatch);
        auto* sizeRow = new QHBoxLayout;
        sizeRow->addWidget(size);
        sizeRow->addWidget(new QLabel(tr("GB")));
        auto* form = new QFormLayout;
        form->addRow(tr("Password:"), password);
        form->addRow(tr("Verify:"), verifyRow);
        form->addRow(QString(), remember);
        form->addRow(tr("Size limit:"), sizeRow);
        // Kept for show, which hides the size row through them. They must be set before
        // DISizeLimit is bound, or its first state would not reach the row.
        m_sizeForm = form;
        m_sizeRow = sizeRow;
        layout->addWidget(protect);
        layout->addLayout(form);
        layout->addWidget(sourceNote);
        layout->addWidget(warning);
        layout->addLayout(buttonRow(&ok, &cancel));
        bind(Control::DIProtect, protect);
        bind(Control::DIPassword, password);
        bind(Control::DIVerify, verify);
        bind(Control::DIMismatchIcon, mismatch);
        bind(Control::DIRemember, remember);
        bind(Control::DISizeLimit, size);
        bind(Control::DISourceNote, sourceNote);
        bind(Control::DIWarning, warning);
        bind(Control::DIOk, ok);
        bind(Control::DICancel, cancel);
    }
}

int PasswordInputWindows::runModal(Window which)
{
    QDialog* w = window(which);
    if (!w)
        return 0;
    w->setWindowTitle(m_dialog->windowTitle(which));
    // Brings this window's widgets up to date before it appears. show only reads m_widgets, so the
    // iteration stays valid.
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it)
        if (IPasswordInputDialog::windowOf(it.key()) == which)
            show(it.key());
    if (const auto focus = m_dialog->focusedControl(which)) {
        // Queued because the window is not on screen yet: the focus is set once exec runs its
        // event loop. With the field as context object, the call is dropped if the field is
        // destroyed first.
        if (QWidget* field = m_widgets.value(*focus))
            QMetaObject::invokeMethod(field, [field] { field->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
    }
    // Blocks, and returns the code that stopModal passes to done.
    return w->exec();
}

void PasswordInputWindows::stopModal(Window which, int code)
{
    // Reads the map directly instead of calling window(), so that ending a window never built does
    // not build it.
    if (QDialog* w = m_windows.value(which))
        w->done(code);
}

void PasswordInputWindows::closeWindow(Window which)
{
    // Hidden, not deleted: the same widgets and connections serve the next runModal.
    if (QDialog* w = m_windows.value(which))
        w->hide();
}

// Returns at once; ended runs later, when the message box is finished in whatever way, and may be
// empty.
void PasswordInputWindows::showCriticalSheet(Window which, const QString& text, std::function<void()> ended)
{
    QDialog* parent = window(which);
    // On the heap, because open() does not wait for the user; WA_DeleteOnClose frees the box
    // afterwards. As a child it also goes when its window is deleted.
    auto* box = new QMessageBox(QMessageBox::Critical, parent ? parent->windowTitle() : QString(), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("criticalSheet"));
    box->button(QMessageBox::Ok)->setText(tr("OK"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With this as context object, ended is not called once this object is destroyed.
    connect(box, &QMessageBox::finished, this, [ended = std::move(ended)] {
        if (ended)
            ended();
    });
    box->open();
}

void PasswordInputWindows::beep() { QApplication::beep(); }
