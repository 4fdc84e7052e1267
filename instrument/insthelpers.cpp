/*
 * Creates and styles the kit's labels, buttons, tables and scroll panels by setting fonts and the
 * dynamic properties that the style sheet reads. A property set on a new widget is picked up at
 * its first polish; setTone(), setAlarm() and setTablePulse() are made for later changes and
 * polish the widget again. Labels made together with a field go through linkCaption(), which ties
 * the two for keyboard and assistive tools. Labels made without a parent belong to the caller
 * until a layout or parent takes them.
 */
#include "instrument/inst.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariant>

namespace Inst {
namespace {

// A property read by the style sheet takes effect only when the widget is polished again.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(mono(10.5, QFont::DemiBold, 1.2));
    label->setProperty("tone", QStringLiteral("muted"));
    return label;
}

QLabel* caption(const QString& text, QWidget* parent, QWidget* field)
{
    QLabel* label = caption(text, parent);
    linkCaption(label, field);
    return label;
}

void linkCaption(QLabel* caption, QWidget* field)
{
    if (!caption || !field)
        return;
    // In a label with a buddy Qt reads '&' as a shortcut mark and doesn't show it, so "R&D" would
    // lose its sign. Such a caption gets no buddy and gives the field its name instead.
    const bool mnemonic = caption->text().contains(QLatin1Char('&'));
    if (!mnemonic)
        caption->setBuddy(field);
    // Qt's own fields read a linked caption's shown text, capitals and all; a caption written
    // otherwise than it shows names its field as written. A combo box is named by its choice and
    // reads its caption through the link.
    if (qobject_cast<QComboBox*>(field))
        return;
    // A caption showing "SPEED" with the accessible name "Speed" names the field "Speed". Without
    // a written name or a '&' the field stays unnamed and relies on the buddy link. A name the
    // field already has is kept.
    const QString written = caption->accessibleName();
    if (field->accessibleName().isEmpty() && (mnemonic || (!written.isEmpty() && written != caption->text())))
        field->setAccessibleName(written.isEmpty() ? caption->text() : written);
}

void setTone(QWidget* widget, const char* tone)
{
    if (!widget)
        return;
    // Compared as bytes, so a tone first stored as a QString by caption() matches too. An
    // unchanged tone returns early and spares the widget a new polish.
    const QByteArray wanted(tone);
    if (widget->property("tone").toByteArray() == wanted)
        return;
    widget->setProperty("tone", wanted);
    repolish(widget);
}

void style(QPushButton* button, Button face)
{
    if (!button)
        return;
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab only, so a click on the button doesn't take the focus from the field being
    // edited.
    button->setFocusPolicy(Qt::TabFocus);
    switch (face) {
    // Sets no inst property, so style sheet rules that ask for one don't match a plain button.
    case Plain: button->setFont(sans(12, QFont::Medium)); break;
    case Go:
    case Primary:
    case Alarm: {
        const char* name = face == Go ? "go" : face == Primary ? "primary" : "alarm";
        button->setProperty("inst", QString::fromLatin1(name));
        registerFonts();
        button->setFont(mono(13.5, QFont::DemiBold, 0));
        break;
    }
    case Seg:
        button->setProperty("inst", QStringLiteral("seg"));
        button->setFont(mono(11.5, QFont::DemiBold, 0.6));
        button->setCheckable(true);
        break;
    case Help:
        button->setProperty("inst", QStringLiteral("help"));
        button->setFont(sans(11, QFont::DemiBold));
        button->setFixedSize(20, 20);
        break;
    }
}

void setAlarm(QPushButton* button, bool on)
{
    if (!button)
        return;
    // Setting an invalid QVariant removes the dynamic property, so switching off leaves no trace
    // for a style sheet rule to match.
    button->setProperty("instState", on ? QVariant(QByteArray("alarm")) : QVariant());
    repolish(button);
}

void setTablePulse(QWidget* widget, const char* pulse)
{
    if (!widget)
        return;
    // A missing property reads as empty, so clearing a pulse that isn't set does nothing. An empty
    // pulse removes the property instead of storing an empty value.
    const QByteArray wanted(pulse);
    if (widget->property("pulse").toByteArray() == wanted)
        return;
    widget->setProperty("pulse", wanted.isEmpty() ? QVariant() : QVariant(wanted));
    repolish(widget);
}

void setSmall(QPushButton* button)
{
    if (!button)
        return;
    // Both this and style() set the font and the later call wins, so this one has to come second.
    button->setProperty("instSize", QStringLiteral("small"));
    button->setFont(mono(11.5, QFont::DemiBold, 0.6));
}

} // namespace Inst

QScrollArea* makeScrollContent(QWidget* panel, QVBoxLayout*& contentLayout)
{
    // The panel must not have a layout yet, as Qt doesn't replace an existing one. The caller
    // fills the layout handed back through contentLayout; the widgets belong to the panel.
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("instContent"));
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(10);
    // QScrollArea needs the content's layout to be in place before setWidget(), or widgets added
    // to it later may not show.
    area->setWidget(content);
    outer->addWidget(area);
    return area;
}

void styleTable(QTableView* table)
{
    table->setFont(Inst::mono(12.5, QFont::Medium, 0));
    QHeaderView* header = table->horizontalHeader();
    header->setFont(Inst::mono(10.5, QFont::DemiBold, 1.2));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    table->verticalHeader()->setVisible(false);
    // The vertical header sets the row height even while it is hidden.
    table->verticalHeader()->setDefaultSectionSize(28);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
}

QLabel* makeNote(const QString& text, const char* tone)
{
    auto* label = new QLabel(text);
    label->setFont(Inst::sans(11.5, QFont::Normal));
    label->setWordWrap(true);
    label->setProperty("tone", QString::fromUtf8(tone));
    return label;
}

QLabel* makeReference(const QString& richText)
{
    auto* label = new QLabel(richText);
    label->setObjectName(QStringLiteral("referenceLabel"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(Inst::sans(11.5, QFont::Normal));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Inst::setTone(label, "sec");
    return label;
}

QWidget* wrapInRow(QWidget* widget, Qt::Alignment alignment)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The row becomes the widget's parent. With AlignLeft a trailing stretch takes the spare
    // width; otherwise the widget is placed within the full width of the row.
    layout->addWidget(widget, 0, alignment);
    if (alignment & Qt::AlignLeft)
        layout->addStretch();
    return row;
}

QLabel* makeFieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Inst::sans(12.5, QFont::Medium));
    label->setProperty("tone", QStringLiteral("sec"));
    return label;
}

QLabel* makeFieldLabel(const QString& text, QWidget* field)
{
    QLabel* label = makeFieldLabel(text);
    Inst::linkCaption(label, field);
    return label;
}

QLabel* makeScaleLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Inst::mono(11.5, QFont::Medium, 0));
    label->setProperty("tone", QStringLiteral("sec"));
    return label;
}
