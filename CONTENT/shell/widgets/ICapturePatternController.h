#pragma once
// The controls the project panes put under an open panel when an exclude pattern is made from a
// chosen file: the rule (0 "*.ext", 1 "name.*", 2 the full name; the callers make the pattern), the
// "combine with the previous patterns" box and "Show hidden files". Without its view the rule is 0
// and combining is on. Main thread only.
#include <QObject>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QWidget;

class ICapturePatternController : public QObject {
    Q_OBJECT
public:
    static ICapturePatternController* sharedCapturePatternController();
    // An open panel with the view under it, the rule preselected and combining on: the chosen file or
    // folder, with the rule and the combine box as the user left them; empty when cancelled.
    static QString runCapturePanel(QWidget* parent, const QString& title, int* rule, bool* combine);

    // Builds the view (what the interface file holds); the panes call it before getAccessoryView.
    void loadAccessoryView();
    QWidget* getAccessoryView() const { return accessoryView2; }
    void setPanel(QFileDialog* panel);
    void changeCheckShowHiddens();
    int getPatternRule() const;
    void setPatternRule(int rule);
    bool isCombPatWithPrev() const;
    void setCombPatWithPrev(bool on);
    bool showsHiddens() const { return showHiddens; }

private:
    ICapturePatternController() = default;

    QPointer<QWidget> accessoryView2;
    QCheckBox* combinePatternWithPrev = nullptr;
    QButtonGroup* makePatternRules = nullptr;
    QCheckBox* chkShowHiddens = nullptr;
    QPointer<QFileDialog> panel;
    bool showHiddens = false;
};
