#include "CloneStartWarnerDialog.h"

#include "QVFormat.h"
#include "QVOpenQuestions.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPointer<CloneStartWarnerDialog> s_installed;

QLabel* textLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

CloneStartWarnerDialog::CloneStartWarnerDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CloneStartWarner"));
    setWindowTitle(QVLocalized("Cloning"));
    setWindowModality(Qt::WindowModal);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("appIcon"));
    const QIcon image = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MessageBoxWarning)
                                                             : QApplication::windowIcon();
    m_icon->setPixmap(image.pixmap(64, 64));
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_prompt = textLabel(QStringLiteral("prompt"), this);
    QFont bold = m_prompt->font();
    bold.setBold(true);
    m_prompt->setFont(bold);
    m_text = textLabel(QStringLiteral("text"), this);
    m_text2 = textLabel(QStringLiteral("text2"), this);
    m_showAgain = new QCheckBox(QVLocalized("Show this warning next time"), this);
    m_showAgain->setObjectName(QStringLiteral("showAgain"));
    auto* ok = new QPushButton(QVLocalized("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QVLocalized("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_prompt);
    texts->addWidget(m_text);
    texts->addWidget(m_text2);
    texts->addSpacing(8);
    texts->addWidget(m_showAgain);
    auto* top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addLayout(buttons);
    setMinimumWidth(480);
}

CloneStartWarnerDialog::~CloneStartWarnerDialog()
{
    if (ICloneStartWarner::view() == this)
        ICloneStartWarner::setView(nullptr);
}

void CloneStartWarnerDialog::install(QWidget* mainWindow)
{
    uninstall();
    s_installed = new CloneStartWarnerDialog(mainWindow);
    ICloneStartWarner::setView(s_installed.data());
}

void CloneStartWarnerDialog::uninstall()
{
    if (s_installed) {
        ICloneStartWarner::setView(nullptr);
        delete s_installed.data();
    }
}

CloneStartWarnerDialog* CloneStartWarnerDialog::installed()
{
    return s_installed.data();
}

void CloneStartWarnerDialog::setWarning(const ICloneStartWarning& warning)
{
    m_prompt->setText(warning.prompt);
    m_text->setText(warning.text);
    m_text2->setText(warning.text2);
    m_text2->setVisible(!warning.text2.isEmpty());
}

bool CloneStartWarnerDialog::runModal(const ICloneStartWarning& warning, bool* showAgain)
{
    // A closing program has nobody to answer; a quit answers the open warning Cancel.
    if (QVOpenQuestions::isClosing())
        return false;
    setWarning(warning);
    m_showAgain->setChecked(true);
    adjustSize();
    const QVOpenQuestions::Open asked([this] { reject(); });
    QEventLoop loop;
    const QMetaObject::Connection done = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    open();
    QTimer::singleShot(0, this, &CloneStartWarnerDialog::waiting);
    loop.exec();
    disconnect(done);
    if (showAgain)
        *showAgain = m_showAgain->isChecked();
    return result() == QDialog::Accepted;
}
