#pragma once
// The dialog that makes a new sparse-bundle disk image anywhere: a save panel asks for the file, the
// volume name, the kind (APFS or HFS+, plain or encrypted) and the maximum size (automatic or a
// custom number of GB); an encrypted image asks for its password twice; a progress sheet tells what
// happens; at the end the new image is attached and its volume shown.
//
// This class is the dialog's logic and the state of its controls. DiskImageCreaterWindows draws that
// state and forwards what the user does, so tests drive the dialog through a View of their own. The
// password lives in memory only, from the password sheet to the next creation, and is never logged.
#include "IDiskImage.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IDiskImageCreater : public QObject {
    Q_OBJECT
public:
    // Tags of the kind pop-up.
    enum DiskImageType : qint32 { ditAPFS = 1, ditAPFSEncrypted = 2, ditHFS = 3, ditHFSEncrypted = 4 };
    // Tags of the size pop-up.
    enum DIMaxSizeType : qint32 { dmstAutomatic = 0, dmstCustom = 1 };
    // Codes that end the sheets' modal runs.
    static constexpr int kResponseOk = -1000;
    static constexpr int kResponseCancel = -1001;
    // Limits of the custom size (whole GB).
    static constexpr qint64 kCustomSizeMin = 1;
    static constexpr qint64 kCustomSizeMax = 1000000;
    // A recent-folder slot that is none.
    static constexpr qint32 kNoRecentFolder = -1;

    // Texts of the dialog.
    static constexpr char kLoadFailedLog[] = "Can't load DiskImageCreater.nib";
    static constexpr char kPanelPrompt[] = "Create";
    static constexpr char kPanelMessage[] = "Create Disk Image";
    static constexpr char kDefaultName[] = "Untitled";
    static constexpr char kReplaceMessage[] = "“%@” already exists. Do you want to replace it?";
    static constexpr char kReplaceInformative[] =
        "A file or folder with the same name already exists in the folder Documents. Replacing it will overwrite "
        "its current contents.";
    static constexpr char kReplaceButton[] = "Replace";
    static constexpr char kCancelButton[] = "Cancel";
    static constexpr char kCloseButton[] = "Close";

    enum class Window { Panel, ReplaceAlert, PasswordSheet, CreationSheet };

    enum class Control {
        // accessory view of the save panel
        InternalName, DiskImageType, DIMaxSizeType, DIMaxSizeCustomValue, DIMaxSizeCustomLabel,
        // password sheet
        PasswordField, ConfirmPasswordField, ErrorSymbol,
        // progress sheet
        CreationWindowText, CreationWindowButton,
    };

    // What a control shows: its text (a field's content, a button's title), the selected item's tag
    // of a pop-up, whether it is enabled and whether it is shown.
    struct ControlState {
        QString text;
        qint32 tag = 0;
        bool enabled = true;
        bool visible = true;
    };

    // What the windows do for the dialog.
    class View {
    public:
        virtual ~View() = default;
        // The save panel, in the folder with the proposed name. Modal: returns once it ended, with
        // kResponseOk or kResponseCancel. Not modal: returns 0 at once and the panel stays open.
        // When the user confirms a file the panel asks panelValidateURL() and ends only on true.
        virtual int runPanel(const QString& folder, const QString& name, bool modal) = 0;
        // The replace question as a sheet on the panel: true for "Replace".
        virtual bool runReplaceAlert(const QString& message, const QString& informative) = 0;
        // Opens a sheet without waiting (the progress sheet).
        virtual void openSheet(Window window) = 0;
        // Shows a sheet modally and returns once the dialog has stopped it, with the code it was
        // stopped with; 0 when it cannot be shown.
        virtual int runModal(Window window) = 0;
        virtual void stopModal(Window window, int code) = 0;
        virtual void closeWindow(Window window) = 0;
        virtual void focus(Control control) = 0;
        virtual void beep() = 0;
        // Shows the folder in the file manager; false when nothing could show it.
        virtual bool openFolder(const QString& path) = 0;
    };

    // Makes the windows of a dialog; the application installs it, so that engines never make one.
    using ViewFactory = std::function<std::unique_ptr<View>(IDiskImageCreater* dialog)>;
    static void setViewFactory(ViewFactory factory);
    // The application's dialog with its windows; nothing (after the console line kLoadFailedLog)
    // while no view is installed: nobody could answer it.
    static IDiskImageCreater* shared();
    // setup, then runModal: the new image's path when it answered true, else null.
    static QString showDialog();

    explicit IDiskImageCreater(std::unique_ptr<View> view, QObject* parent = nullptr);
    ~IDiskImageCreater() override;
    void setView(std::unique_ptr<View> view);
    View* view() const { return m_view.get(); }

    // ---- Set before runModal by the caller that waits for the result
    void setStartFolder(const QString& folder) { _startFolder = folder; }
    void setWaitReturn(bool wait) { _waitReturn = wait; }
    void setRecentFolder(qint32 slot) { _recentFolderId = slot; }

    void setup();
    bool runModal();
    // Where the panel starts without a recent folder (or when that one is gone): the user's documents
    // folder when it exists, else the home folder ($HOME).
    static QString suggestedFolder();
    QString bundlePath() const { return _bundlePath; }
    // The partition UUID of the last creation; null when none (the dialog's result).
    static QString lastResult();

    // ---- Actions of the windows
    void changeDIMaxSizeType();
    void changeCustomSizeLimit(Control sender);
    void changeDiskImageType() {}
    void passwordInputOk();
    void passwordInputCancel();
    void changePasswordInputText();
    void creationWindowButton();
    // The panel's question before it ends with a file; true lets it end.
    bool panelValidateURL(const QString& path);

    // ---- User side: what the windows forward
    void typeText(Control field, const QString& text);
    // A pop-up's item chosen by its tag.
    void selectTag(Control popUp, qint32 tag);
    // The user left the custom size field.
    void leaveField(Control field);

    // ---- State for the windows and tests
    const ControlState& controlState(Control control) const;
    std::optional<Window> runningWindow() const { return m_running; }
    QString processingCodeString() const { return _processingCodeString; }
    bool hasPassword() const { return !_password.isEmpty(); }
    // The custom size field holds a whole number from 1 to 1,000,000.
    bool isCustomSizeNumberOk() const;
    qint64 customSizeValue() const;
    // The image of the running creation (tests look at its arguments).
    IDiskImage::Ptr currentImage() const { return m_image; }

    // Internal steps, open for tests.
    void validateDIControls();
    bool diskCreate();
    bool getPasswordByUser();
    void setProceesText(const QString& text);
    bool showDiskImage(const QString& mountPoint);

signals:
    void controlChanged(IDiskImageCreater::Control control);

private:
    ControlState& state(Control control);
    void setText(Control control, const QString& text);
    void setVisible(Control control, bool visible);
    void setEnabled(Control control, bool enabled);
    int runSheet(Window window);
    void stop(Window window, int code);
    bool endAfterProblem(bool made);
    void setCustomSizeValue(qint64 value);

    std::unique_ptr<View> m_view;
    QHash<Control, ControlState> m_controls;
    std::optional<Window> m_running;
    bool m_stopped = false;
    int m_stopCode = 0;
    IDiskImage::Ptr m_image;

    qint32 _runModal = 0;
    QString _bundlePath;
    QString _password;
    QString _processingCodeString;
    QString _startFolder;
    bool _waitReturn = false;
    qint32 _recentFolderId = kNoRecentFolder;
};

inline size_t qHash(IDiskImageCreater::Control key, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(key), seed);
}
