#include "AboutBox.h"

#include "ImageUtil.h"
#include "QVFormat.h"

#include "platform/Bundle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString infoString(const char* key)
{
    return platform::Bundle::main().objectForInfoDictionaryKey(QLatin1String(key)).toString();
}

QLabel* centredLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Bundle text is shown literally: without this, a value that looks like HTML would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QVFormat(QVLocalized("About %@"), nameText()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 20, 28, 16);
    column->setSpacing(8);

    QIcon icon = imageNamed(QStringLiteral("AppIcon"));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("aboutIcon"));
    picture->setAlignment(Qt::AlignHCenter);
    picture->setPixmap(icon.pixmap(96, 96));
    column->addWidget(picture);

    QLabel* name = centredLabel(this, "aboutName", nameText());
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    name->setFont(bold);
    column->addWidget(name);
    column->addWidget(centredLabel(this, "aboutVersion", versionText()));
    QLabel* copyright = centredLabel(this, "aboutCopyright", copyrightText());
    QFont small = copyright->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    copyright->setFont(small);
    copyright->setVisible(!copyrightText().isEmpty());
    column->addWidget(copyright);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    setMinimumWidth(320);
}

QString AboutBox::nameText()
{
    const QString name = infoString("CFBundleName");
    // Only the name has a fallback; an empty version or build is put into the version text as it
    // is.
    return name.isEmpty() ? QStringLiteral("Mellorin Vessora") : name;
}

QString AboutBox::versionText()
{
    return QVFormat(QVLocalized("Version %@ (build %@)"), infoString("CFBundleShortVersionString"),
                    infoString("CFBundleVersion"));
}

QString AboutBox::copyrightText() { return infoString("NSHumanReadableCopyright"); }
