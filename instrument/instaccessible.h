#pragma once

// What assistive technology reads from the kit's own widgets. One accessible interface per kit
// widget class, made by a factory the kit installs once, before main runs; each exposes what the
// standard Qt widget of the same kind would (role, name, value, state, actions). Names carry
// texts as written: the capitals on screen are the look's, not the text's.
// GUI thread only. The interfaces belong to Qt's accessibility cache, read their widget at every
// call (so they never go stale) and never change how a widget looks or behaves for mouse and
// keyboard.

#include <QList>

class QAccessibleInterface;
class QObject;
class QString;
class QTableWidget;
class QWidget;

namespace InstAccessible {

// The kit's QAccessible::InterfaceFactory: an interface for a kit widget class, else none.
QAccessibleInterface* factory(const QString& key, QObject* object);
// Installs the factory; a second call changes nothing.
void install();

// The caption linked to a field (a label beside it whose buddy it is), as that caption reads.
QString captionOf(const QWidget* field);

// Captions shown beside a combo box that are not its buddy (a grid's row and column captions):
// they reach assistive technology, in this order, as the box's labelled-by relation. A later
// call replaces the earlier captions.
void linkCaptions(QWidget* field, const QList<QWidget*>& captions);

// A widget that is named by what it shows now shows something else; nothing is told for a
// widget that carries an accessible name of its own.
void shownTextChanged(QWidget* widget);
// A table whose cells hold editors (line edits, combo boxes, spin boxes placed as cell widgets):
// each such cell reads as what its editor shows, kept as the editor changes, and each editor is
// named by its column's header as written (the header item's accessible text, else its text),
// unless it has a name of its own; a combo box among them is named by its choice, as any combo
// box is, and has its column's header as its labelled-by caption. Call once the cell widgets are
// placed; editors placed later need another call, editors already followed are left as they are.
void followCellEditors(QTableWidget* table);
// A status dot shows another colour; nothing is told for a dot that carries a description of its
// own.
void shownColourChanged(QWidget* dot);
// A segment of the appearance selector was checked or unchecked.
void segmentToggled(QWidget* selector, int segment);

} // namespace InstAccessible
