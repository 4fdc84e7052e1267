#include "instrument/insttabs.h"

#include "instrument/inst.h"
#include "instrument/instpaint.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The pill that holds the tab buttons.
class SegStrip : public QFrame
{
public:
    explicit SegStrip(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Inst::Tokens& t = Inst::tokens();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0.5, 0.5, width() - 1, height() - 1);
        p.setPen(InstPaint::outlinePen(t.bezel));
        p.setBrush(InstPaint::withAlpha(t.bezel, 0.55));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

} // namespace

// A tab of the strip: a checkable push button with a class of its own, so that assistive
// technology is given a page tab for it instead of a check box.
class InstTabButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

InstTabs::InstTabs(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_stripRow = new QHBoxLayout;
    m_stripRow->setSpacing(10);
    auto* strip = new SegStrip(this);
    m_buttonRow = new QHBoxLayout(strip);
    m_buttonRow->setContentsMargins(3, 3, 3, 3);
    m_buttonRow->setSpacing(1);
    m_stripRow->addWidget(strip);
    m_stripRow->addStretch();
    layout->addLayout(m_stripRow);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // idClicked comes from clicks only, not from setChecked(), so checking a tab in code does not
    // turn the page.
    connect(m_group, &QButtonGroup::idClicked, m_stack, &QStackedWidget::setCurrentIndex);
    // The tab that is selected now, and the one that no longer is.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        QAccessibleEvent event(m_group->button(id), checked ? QAccessible::Selection : QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&event);
    });
}

int InstTabs::addTab(QWidget* page, const QString& title)
{
    auto* button = new InstTabButton(title.toUpper());
    button->setAccessibleName(title);
    button->setProperty("inst", QStringLiteral("tab"));
    button->setFont(Inst::mono(10.5, QFont::DemiBold, 1.2));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // The page's own scrolling area takes focus; it reads as the page it scrolls.
    for (auto* area : page->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (area->accessibleName().isEmpty() && area->widget()
            && area->widget()->objectName() == QLatin1String("instContent"))
            area->setAccessibleName(title);
    }
    const int index = m_stack->addWidget(page);
    m_group->addButton(button, index);
    m_buttonRow->addWidget(button);
    if (index == 0)
        button->setChecked(true);
    return index;
}

void InstTabs::setCurrentIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
    // Changing the page through stack() directly would skip the step above and leave the old tab
    // checked.
    m_stack->setCurrentIndex(index);
}

int InstTabs::currentIndex() const
{
    return m_stack->currentIndex();
}

QPushButton* InstTabs::tabButton(int index) const
{
    // Null when no tab has this index.
    return qobject_cast<QPushButton*>(m_group->button(index));
}

#include "insttabs.moc"
