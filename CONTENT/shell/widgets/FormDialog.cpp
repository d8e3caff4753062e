/*
 * An edit shows the form again even when no rule is given.
 */
#include "FormDialog.h"

FormDialog::FormDialog(QWidget* parent)
    : QDialog(parent)
{
}

void FormDialog::edited(const std::function<void()>& rule)
{
    if (m_filling)
        return;
    readForm();
    if (rule)
        rule();
    showForm();
}
