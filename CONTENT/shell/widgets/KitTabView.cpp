/*
 * Keeps one page per function kit in a stacked widget and finds it through a hash from tab
 * identifier to page. The constructor fills the tabs with blank pages marked by a property.
 * setTabView swaps a whole page, while addSubviewToTab fills the page already there and clears the
 * mark that isEmptyTab reads.
 */
#include "KitTabView.h"

#include "FunctionKit.h"

#include <QLayout>
#include <QVBoxLayout>

namespace {

constexpr const char* kEmptyPageProperty = "emptyKitPage";

} // namespace

QStringList KitTabView::kitIdentifiers()
{
    QStringList identifiers;
    for (FunctionKit kit : kFunctionKits)
        identifiers << tabIdentifierForFunctionKit(kit);
    return identifiers;
}

KitTabView::KitTabView(const QString& name, QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(name);
    for (const QString& identifier : kitIdentifiers()) {
        // Until a kit's pane is built, its tab shows an empty page.
        auto* page = new QWidget(this);
        page->setObjectName(name + QLatin1Char('.') + identifier);
        page->setProperty(kEmptyPageProperty, true);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pages.insert(identifier, page);
        addWidget(page);
    }
}

QString KitTabView::selectedIdentifier() const { return m_pages.key(currentWidget()); }

void KitTabView::selectTabViewItemWithIdentifier(const QString& identifier)
{
    if (QWidget* page = m_pages.value(identifier))
        setCurrentWidget(page);
}

void KitTabView::setTabView(const QString& identifier, QWidget* view)
{
    QWidget* old = m_pages.value(identifier);
    if (!old || !view || old == view)
        return;
    const bool wasCurrent = currentWidget() == old;
    const int index = indexOf(old);
    // The view goes in at the old page's index before that page leaves, so the other pages keep
    // their order. Whether the old page was current is read beforehand, because removing it makes
    // the stack show another.
    insertWidget(index, view);
    removeWidget(old);
    old->deleteLater();
    m_pages.insert(identifier, view);
    if (wasCurrent)
        setCurrentWidget(view);
}

void KitTabView::addSubviewToTab(const QString& identifier, QWidget* view)
{
    QWidget* page = m_pages.value(identifier);
    if (!page || !view)
        return;
    page->setProperty(kEmptyPageProperty, false);
    if (!page->layout())
        new QVBoxLayout(page);
    page->layout()->addWidget(view);
}

bool KitTabView::isEmptyTab(const QString& identifier) const
{
    const QWidget* page = m_pages.value(identifier);
    // A view without the property, as one from setTabView normally is, reads as false and so
    // counts as filled.
    return page && page->property(kEmptyPageProperty).toBool();
}
