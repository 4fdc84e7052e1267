#pragma once

// What assistive technology reads from the kit's own widgets. One accessible interface per kit
// widget class, made by a factory the kit installs once, before main runs; each exposes what the
// standard Qt widget of the same kind would (role, name, value, state, actions). Names carry
// texts as written: the capitals on screen are the look's, not the text's.
// GUI thread only. The interfaces belong to Qt's accessibility cache, read their widget at every
// call (so they never go stale) and never change how a widget looks or behaves for mouse and
// keyboard.

class QAccessibleInterface;
class QObject;
class QString;
class QWidget;

namespace InstAccessible {

// The kit's QAccessible::InterfaceFactory: an interface for a kit widget class, else none.
QAccessibleInterface* factory(const QString& key, QObject* object);
// Installs the factory; a second call changes nothing.
void install();

// The caption linked to a field (a label beside it whose buddy it is), as that caption reads.
QString captionOf(const QWidget* field);

// A widget that is named by what it shows now shows something else; nothing is told for a
// widget that carries an accessible name of its own.
void shownTextChanged(QWidget* widget);
// A segment of the appearance selector was checked or unchecked.
void segmentToggled(QWidget* selector, int segment);

} // namespace InstAccessible
