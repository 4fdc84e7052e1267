#pragma once

// The instrument look: colour tokens, appearance, fonts, palette, style sheet, the property
// setters the style sheet keys on, and the small functions every panel builds itself with.
// GUI thread only: the token set, the appearance and the mono family are unguarded process-wide
// values. Widgets made here belong to the parent or layout the caller gives them. Depends on Qt
// alone; never touches a camera, the network or a file.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <Qt>

class QLabel;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace Inst {

// One process-wide colour set; self-painting widgets read it at paint time.
struct Tokens {
    bool dark = true;
    QColor panel;
    QColor deck;
    QColor section;
    QColor bezel;
    QColor accent;
    QColor pri;
    QColor sec;
    QColor mut;
    QColor canvas;
    QColor well;
    QColor led;
    QColor ledDim;
    QColor grid;
    QColor rule;
    QColor screen;
    QColor screenDim;
    QColor outline;
    QColor red;
    QColor amber;
};

enum Appearance { System = 0, Light = 1, Dark = 2 };

// Push-button faces given by Inst::style.
enum Button { Plain = 0, Go = 1, Primary = 2, Seg = 3, Help = 4, Alarm = 5 };

const Tokens& tokens();
bool systemIsDark();
bool setDark(bool dark);
void setAppearance(Appearance appearance);
Appearance appearance();
bool wantsDark();
Appearance appearanceFromName(const QString& name);
QString appearanceName(Appearance appearance);

void registerFonts();
QFont sans(double pointSize, QFont::Weight weight);
QFont mono(double pointSize, QFont::Weight weight, double letterSpacing = 0);
// Plain weight numbers (400, 500, 600) as well as QFont::Weight values.
inline QFont sans(double pointSize, int weight)
{
    return sans(pointSize, static_cast<QFont::Weight>(weight));
}
inline QFont mono(double pointSize, int weight, double letterSpacing = 0)
{
    return mono(pointSize, static_cast<QFont::Weight>(weight), letterSpacing);
}

QString rgba(const QColor& color, double alphaFactor);
QString span(qint64 milliseconds);
double pt(double points);
QPalette palette();
QString styleSheet();
void applyTo(QWidget* widget);
// The rules for a menu bar and its menus, filled in from the current token set.
QString menuStyleSheet();
// Gives a menu bar drawn inside the window, and its menus, the current look; a native menu bar
// (macOS, a desktop's global menu) stays the system's and is left alone.
void applyToMenuBar(QMenuBar* menuBar);

QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A caption that is also the label of the field it names.
QLabel* caption(const QString& text, QWidget* parent, QWidget* field);
// Makes a caption the label of the field it names, for assistive technology (the label's buddy).
// A caption holding '&' would show it as a mnemonic once it had a buddy; it names the field
// through the field's accessible name instead, when the field has none. So does a caption whose
// accessible name (the text as written) differs from what it shows (the text in capitals). A combo
// box is never named so: it is named by its choice and reads the caption through the buddy link.
void linkCaption(QLabel* caption, QWidget* field);
void setTone(QWidget* widget, const char* tone);
void style(QPushButton* button, Button face);
void setAlarm(QPushButton* button, bool on);
void setTablePulse(QWidget* widget, const char* pulse);
void setSmall(QPushButton* button);

} // namespace Inst

// Panel-building functions shared by every panel.
QScrollArea* makeScrollContent(QWidget* panel, QVBoxLayout*& contentLayout);
inline QScrollArea* makeScrollContent(QWidget* panel, QVBoxLayout** contentLayout)
{
    QVBoxLayout* layout = nullptr;
    QScrollArea* area = makeScrollContent(panel, layout);
    if (contentLayout)
        *contentLayout = layout;
    return area;
}
void styleTable(QTableView* table);
QLabel* makeNote(const QString& text, const char* tone);
// A tab's reference text: the program's own rich text, word-wrapped, in the "sec" tone.
QLabel* makeReference(const QString& richText);
QWidget* wrapInRow(QWidget* widget, Qt::Alignment alignment);
QLabel* makeFieldLabel(const QString& text);
// A field caption that is also the label of its field.
QLabel* makeFieldLabel(const QString& text, QWidget* field);
QLabel* makeScaleLabel(const QString& text);
