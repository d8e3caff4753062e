#pragma once
// A dialog over the form of a headless core. showForm copies the form into the controls, readForm the
// controls into the form; a user's edit reads the controls, runs the core's rule for it and shows the
// form again, so a change the core makes by itself never loses an edit. While the form is being shown
// the controls' own change signals are no edits.
#include <QDialog>

#include <functional>

class FormDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormDialog(QWidget* parent = nullptr);

    virtual void showForm() = 0;
    virtual void readForm() = 0;

protected:
    // A user edit: the form takes the controls, then the rule runs and the form shows again.
    void edited(const std::function<void()>& rule = {});
    bool isFilling() const { return m_filling; }

    // Marks the form as being shown while it lives.
    class Filling {
    public:
        explicit Filling(FormDialog* dialog)
            : m_dialog(dialog)
            , m_was(dialog->m_filling)
        {
            dialog->m_filling = true;
        }
        ~Filling() { m_dialog->m_filling = m_was; }
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;

    private:
        FormDialog* m_dialog;
        bool m_was;
    };

private:
    bool m_filling = false;
};
