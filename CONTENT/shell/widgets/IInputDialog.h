#pragma once
// Asks for one line of text (a new project's name, for example). OK answers the text with every "/"
// replaced by "|" (the field then shows that text); Cancel or closing answers none. Main thread only.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class IInputDialog : public QDialog {
    Q_OBJECT
public:
    static IInputDialog* sharedInputDialog();
    explicit IInputDialog(QWidget* parent = nullptr);

    // Runs application-modally; the parent window is not used. A null string after Cancel.
    QString executeTitle(const QString& title, const QString& comment, const QString& defaultString,
                         QWidget* parentWindow);
    QString inputString() const { return m_inputString; }
    QLineEdit* inputField() const { return sfInputString; }

public slots:
    void clickOk();
    void clickCancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_inputString;
    QString m_defaultString;
    QLabel* sfComment = nullptr;
    QLineEdit* sfInputString = nullptr;
};
