/*
 * Builds and runs the Qt windows for creating a disk image: the panel, the password sheet and the
 * progress sheet. The IDiskImageCreater holds the state of the bound controls: bind() sends user
 * edits to it, and its controlChanged signal brings new state back through show(). Folder and file
 * name are kept apart, in their line edits, until confirmPanel() joins them into a path. The
 * windows are built together on first use by window(); methods that only end or hide one look it
 * up directly and so never build it.
 */
#include "DiskImageCreaterWindows.h"

#include "QVFormat.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

using Control = IDiskImageCreater::Control;
using Window = IDiskImageCreater::Window;

namespace {

// Escape and the window's close box go to the dialog as the window's cancel action.
class DialogWindow : public QDialog {
public:
    DialogWindow(QWidget* parent, std::function<void()> onClose)
        : QDialog(parent)
        , m_onClose(std::move(onClose))
    {
    }
    // QDialog::reject() is not called, so the window stays open unless the callback ends it. With
    // the empty callback of the progress sheet, Escape and the close box do nothing.
    void reject() override { m_onClose(); }

private:
    std::function<void()> m_onClose;
};

// Has no parent yet; it gets one when its layout is attached to a window, which then owns it.
QLineEdit* lineEdit(const char* name, bool secret = false)
{
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    field->setMinimumWidth(240);
    return field;
}

// The number of each item is stored as its data. show() and bind() work with this tag and not with
// the position, so items can be reordered freely.
QComboBox* popUp(const char* name, const QList<QPair<QString, int>>& items)
{
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    for (const auto& item : items)
        box->addItem(item.first, item.second);
    return box;
}

QPushButton* button(const char* name, const QString& title, bool isDefault = false)
{
    auto* b = new QPushButton(title);
    b->setObjectName(QLatin1String(name));
    b->setDefault(isDefault);
    // Buttons in a QDialog are auto-default unless told otherwise, so a focused Cancel or Choose
    // would take over the Enter key from the default button.
    b->setAutoDefault(isDefault);
    return b;
}

} // namespace

DiskImageCreaterWindows::DiskImageCreaterWindows(IDiskImageCreater* dialog)
    : m_dialog(dialog)
{
    // A change that arrives before the windows are built finds no widget in show() and is dropped;
    // bind() reads the current state later.
    connect(m_dialog, &IDiskImageCreater::controlChanged, this, &DiskImageCreaterWindows::show);
}

DiskImageCreaterWindows::~DiskImageCreaterWindows()
{
    // The sheets belong to the panel; the panel goes last.
    for (const Window which : {Window::PasswordSheet, Window::CreationSheet, Window::Panel})
        delete m_windows.value(which).data();
}

// build() fills the map with all three windows, so it runs once. Callers still check the result
// for null.
QDialog* DiskImageCreaterWindows::window(Window which)
{
    if (m_windows.isEmpty())
        build();
    return m_windows.value(which);
}

void DiskImageCreaterWindows::build()
{
    // The save panel with its accessory controls.
    auto* panel = new DialogWindow(nullptr, [this] {
        // Uses done() because reject() is overridden to call this very function and would recurse
        // without end.
        if (QDialog* w = m_windows.value(Window::Panel))
            w->done(IDiskImageCreater::kResponseCancel);
    });
    panel->setObjectName(QStringLiteral("wCreatePanel"));
    panel->setWindowTitle(QLatin1String(IDiskImageCreater::kPanelMessage));
    m_folder = lineEdit("folder");
    m_fileName = lineEdit("fileName");
    auto* browse = button("browse", QStringLiteral("Choose..."));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);
    auto* internalName = lineEdit("internalName");
    // Every image holds ext4 whatever file system is asked for, encrypted with gocryptfs when asked:
    // the kinds are offered as what they become.
    auto* kind = popUp("diskImageType", {{QVLocalized("ext4"), IDiskImageCreater::ditAPFS},
                                         {QVLocalized("ext4, encrypted with gocryptfs"),
                                          IDiskImageCreater::ditAPFSEncrypted}});
    auto* sizeType = popUp("maxSizeType", {{QStringLiteral("Automatic"), IDiskImageCreater::dmstAutomatic},
                                           {QStringLiteral("Custom"), IDiskImageCreater::dmstCustom}});
    auto* customSize = lineEdit("customSize");
    customSize->setMinimumWidth(100);
    auto* customLabel = new QLabel(QStringLiteral("GB"));
    customLabel->setObjectName(QStringLiteral("customSizeLabel"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeType);
    sizeRow->addWidget(customSize);
    sizeRow->addWidget(customLabel);
    sizeRow->addStretch();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Where:"), folderRow);
    form->addRow(QStringLiteral("Save As:"), m_fileName);
    form->addRow(QStringLiteral("Volume name:"), internalName);
    form->addRow(QStringLiteral("Format:"), kind);
    form->addRow(QStringLiteral("Maximum size:"), sizeRow);
    auto* create = button("create", QLatin1String(IDiskImageCreater::kPanelPrompt), true);
    auto* cancel = button("cancel", QLatin1String(IDiskImageCreater::kCancelButton));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addLayout(form);
    panelLayout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, panel, [this, panel] {
        // A cancelled chooser returns an empty string, and the folder already entered is kept.
        const QString folder = QFileDialog::getExistingDirectory(panel, QString(), m_folder->text());
        if (!folder.isEmpty())
            m_folder->setText(folder);
    });
    // Goes through confirmPanel() and not accept(), so that a refused name or path leaves the
    // panel open.
    connect(create, &QPushButton::clicked, this, &DiskImageCreaterWindows::confirmPanel);
    connect(cancel, &QPushButton::clicked, panel, [panel] { panel->done(IDiskImageCreater::kResponseCancel); });
    m_windows.insert(Window::Panel, panel);
    // Bind only after the layouts are attached to the window: bind() calls show(), which may make
    // the widget visible, and one without a parent would open as a window of its own.
    bind(Control::InternalName, internalName);
    bind(Control::DiskImageType, kind);
    bind(Control::DIMaxSizeType, sizeType);
    bind(Control::DIMaxSizeCustomValue, customSize);
    bind(Control::DIMaxSizeCustomLabel, customLabel);

    // The password sheet.
    auto* passwordSheet = new DialogWindow(panel, [this] { m_dialog->passwordInputCancel(); });
    passwordSheet->setObjectName(QStringLiteral("wPassword"));
    passwordSheet->setWindowTitle(QStringLiteral("Disk Image Password"));
    passwordSheet->setWindowModality(Qt::WindowModal);
    auto* password = lineEdit("password", true);
    auto* confirm = lineEdit("confirmPassword", true);
    auto* errorSymbol = new QLabel;
    errorSymbol->setObjectName(QStringLiteral("errorSymbol"));
    errorSymbol->setPixmap(passwordSheet->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    auto* passwordForm = new QFormLayout;
    passwordForm->addRow(QStringLiteral("Password:"), password);
    passwordForm->addRow(QStringLiteral("Verify:"), confirm);
    auto* ok = button("ok", QStringLiteral("OK"), true);
    auto* passwordCancel = button("cancel", QLatin1String(IDiskImageCreater::kCancelButton));
    auto* passwordButtons = new QHBoxLayout;
    passwordButtons->addWidget(errorSymbol);
    passwordButtons->addStretch();
    passwordButtons->addWidget(passwordCancel);
    passwordButtons->addWidget(ok);
    auto* passwordLayout = new QVBoxLayout(passwordSheet);
    passwordLayout->addWidget(new QLabel(QStringLiteral("Enter a new password to secure the disk image:")));
    passwordLayout->addLayout(passwordForm);
    passwordLayout->addLayout(passwordButtons);
    // OK and Cancel only report to the dialog. The sheet stays up until stopModal() or
    // closeWindow() is called for it.
    connect(ok, &QPushButton::clicked, this, [this] { m_dialog->passwordInputOk(); });
    connect(passwordCancel, &QPushButton::clicked, this, [this] { m_dialog->passwordInputCancel(); });
    m_windows.insert(Window::PasswordSheet, passwordSheet);
    bind(Control::PasswordField, password);
    bind(Control::ConfirmPasswordField, confirm);
    bind(Control::ErrorSymbol, errorSymbol);

    // The progress sheet.
    auto* creation = new DialogWindow(panel, [] {});
    creation->setObjectName(QStringLiteral("wCreation"));
    creation->setWindowTitle(QLatin1String(IDiskImageCreater::kPanelMessage));
    creation->setWindowModality(Qt::WindowModal);
    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    auto* close = button("button", QLatin1String(IDiskImageCreater::kCloseButton), true);
    auto* creationLayout = new QVBoxLayout(creation);
    creationLayout->addWidget(text);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(close);
    creationLayout->addLayout(closeRow);
    connect(close, &QPushButton::clicked, this, [this] { m_dialog->creationWindowButton(); });
    m_windows.insert(Window::CreationSheet, creation);
    bind(Control::CreationWindowText, text);
    bind(Control::CreationWindowButton, close);
}

// Registers the widget for show() and forwards user input from line edits and combo boxes. Buttons
// and labels get no connection here; build() connects the buttons itself.
void DiskImageCreaterWindows::bind(Control control, QWidget* widget)
{
    m_widgets.insert(control, widget);
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        // textEdited fires for typing but not for setText(), so show() can write the field without
        // the text coming back as a new edit.
        connect(field, &QLineEdit::textEdited, this, [this, control](const QString& text) { m_dialog->typeText(control, text); });
        connect(field, &QLineEdit::editingFinished, this, [this, control] { m_dialog->leaveField(control); });
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        // activated likewise fires only for a choice by the user. The tag is sent, not the index:
        // picking Custom sends dmstCustom.
        connect(box, &QComboBox::activated, this,
                [this, control, box](int index) { m_dialog->selectTag(control, box->itemData(index).toInt()); });
    }
    // Gives the widget its first state, since controlChanged reports only later changes.
    show(control);
}

// Copies the dialog's state for one control into its widget. The type of the widget decides what
// is copied; enabled and visible apply to each kind.
void DiskImageCreaterWindows::show(Control control)
{
    QWidget* widget = m_widgets.value(control);
    if (!widget)
        return;
    const IDiskImageCreater::ControlState& state = m_dialog->controlState(control);
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        // setText() moves the cursor to the end, so equal text is left alone. Otherwise typing in
        // the middle of a field would make the cursor jump as the state comes back.
        if (field->text() != state.text)
            field->setText(state.text);
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        // A tag that the list does not offer gives -1, and the present choice stays.
        const int index = box->findData(state.tag);
        if (index >= 0 && index != box->currentIndex())
            box->setCurrentIndex(index);
    } else if (auto* b = qobject_cast<QPushButton*>(widget)) {
        b->setText(state.text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Setting text on the error symbol would replace its picture, and the size label keeps its
        // fixed GB.
        if (control != Control::ErrorSymbol && control != Control::DIMaxSizeCustomLabel)
            label->setText(state.text);
    }
    widget->setEnabled(state.enabled);
    widget->setVisible(state.visible);
}

void DiskImageCreaterWindows::confirmPanel()
{
    QDialog* panel = m_windows.value(Window::Panel);
    if (!panel)
        return;
    // Outer spaces are dropped, so " Disk " becomes "Disk"; a name of spaces only beeps and leaves
    // the panel open.
    const QString name = m_fileName->text().trimmed();
    if (name.isEmpty()) {
        beep();
        return;
    }
    // Folder "/home/a" and name "Disk" give "/home/a/Disk". An absolute name is returned as it is
    // and the folder is ignored.
    const QString path = QDir(m_folder->text()).filePath(name);
    if (m_dialog->panelValidateURL(path))
        panel->done(IDiskImageCreater::kResponseOk);
}

int DiskImageCreaterWindows::runPanel(const QString& folder, const QString& name, bool modal)
{
    // Must come first: on the first call it builds the windows, and with them the m_folder and
    // m_fileName used below.
    QDialog* panel = window(Window::Panel);
    if (!panel)
        return 0;
    m_folder->setText(folder);
    m_fileName->setText(name);
    // Refreshes the sheets' controls too. Those stay unseen, as a visible child does not open its
    // hidden window.
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it)
        show(it.key());
    panel->setWindowModality(Qt::ApplicationModal);
    if (modal)
        return panel->exec();
    // open() returns while the panel is still on screen, so the 0 that follows is not the user's
    // answer.
    panel->open();
    return 0;
}

bool DiskImageCreaterWindows::runReplaceAlert(const QString& message, const QString& informative)
{
    QMessageBox alert(QMessageBox::Warning, QLatin1String(IDiskImageCreater::kPanelMessage), message,
                      QMessageBox::NoButton, window(Window::Panel));
    alert.setObjectName(QStringLiteral("wReplaceAlert"));
    alert.setInformativeText(informative);
    QPushButton* replace = alert.addButton(QLatin1String(IDiskImageCreater::kReplaceButton), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QLatin1String(IDiskImageCreater::kCancelButton), QMessageBox::RejectRole);
    // Enter chooses Cancel, so replacing takes a deliberate click. Escape also ends in false,
    // because only the Replace button gives true.
    alert.setDefaultButton(cancel);
    alert.setWindowModality(Qt::WindowModal);
    alert.exec();
    return alert.clickedButton() == replace;
}

// Shows the window and returns at once, whereas runModal() waits for an answer.
void DiskImageCreaterWindows::openSheet(Window which)
{
    if (QDialog* w = window(which)) {
        w->show();
        w->raise();
    }
}

int DiskImageCreaterWindows::runModal(Window which)
{
    QDialog* w = window(which);
    if (!w)
        return 0;
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it)
        show(it.key());
    // Blocks until the window is finished; the code passed to stopModal() becomes the return
    // value.
    return w->exec();
}

void DiskImageCreaterWindows::stopModal(Window which, int code)
{
    // Ends the exec() in runModal() or runPanel() with this code. A window that was not built is
    // ignored.
    if (QDialog* w = m_windows.value(which))
        w->done(code);
}

void DiskImageCreaterWindows::closeWindow(Window which)
{
    // Unlike done(), hide() sets no result code, so use stopModal() where a caller waits for an
    // answer.
    if (QDialog* w = m_windows.value(which))
        w->hide();
}

void DiskImageCreaterWindows::focus(Control control)
{
    // Queued, so the focus is set once the event loop runs, when a sheet opened right after this
    // call is already up. With w as context, the call is dropped if the widget is destroyed first.
    if (QWidget* w = m_widgets.value(control))
        QMetaObject::invokeMethod(w, [w] { w->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

void DiskImageCreaterWindows::beep()
{
    QApplication::beep();
}

bool DiskImageCreaterWindows::openFolder(const QString& path)
{
    // fromLocalFile() escapes characters such as # that would otherwise be read as URL syntax.
    // False means the desktop did not take the request.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
