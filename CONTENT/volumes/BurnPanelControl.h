#pragma once
// A check box or button of a burn panel as the code sees it: checked, enabled and hidden states. The
// dialog shows it and writes the user's clicks back.
#include <QObject>

class BurnPanelControl : public QObject {
    Q_OBJECT
public:
    explicit BurnPanelControl(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    bool isChecked() const { return m_checked; }
    bool isEnabled() const { return m_enabled; }
    bool isHidden() const { return m_hidden; }

    void setChecked(bool on) { change(m_checked, on); }
    void setEnabled(bool on) { change(m_enabled, on); }
    void setHidden(bool on) { change(m_hidden, on); }

signals:
    void changed();

private:
    void change(bool& field, bool value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    bool m_checked = false;
    bool m_enabled = true;
    bool m_hidden = false;
};
