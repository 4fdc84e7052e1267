#pragma once

// One way to ask the operator: a message box (a notice, a warning, a question) and the file
// dialogs of export and import, each described as a plain value, so that every panel and the
// window ask through a hook of one shape and a test answers them all in one place. The real
// boxes are modal and parented to the widget that asks, show their texts as plain text (names
// and device words included) and take the face and text colours of the current look, as do
// the windows a file dialog opens itself. GUI thread only.

#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QString>

#include <functional>

class QWidget;

struct Prompt {
    // One button; an empty caption keeps the standard button's own word.
    struct Choice {
        QMessageBox::StandardButton button = QMessageBox::Ok;
        QString caption;
        bool operator==(const Choice& other) const { return button == other.button && caption == other.caption; }
    };

    QMessageBox::Icon icon = QMessageBox::Information;
    QPixmap iconPixmap; // shown in place of the icon when set
    QString title;
    QString text;
    QString detail; // the informative text under the text
    QList<Choice> buttons{Choice{}};
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    // The text is the program's own fixed markup (the About box); never set for a text that
    // carries a name, an address or a device's words.
    bool programMarkup = false;

    // A notice with one OK button.
    static Prompt notice(QMessageBox::Icon icon, const QString& title, const QString& text);
    // A question answered Yes or No; No is the default.
    static Prompt question(const QString& title, const QString& text);

    // Shows the real box and gives back the button chosen (the escape button when the box is
    // closed otherwise; NoButton when there is none).
    static QMessageBox::StandardButton show(const Prompt& prompt, QWidget* parent);
};

using PromptHook = std::function<QMessageBox::StandardButton(const Prompt& prompt)>;

// A file to open or to save to.
struct FileChoice {
    enum Mode { Open, Save };
    Mode mode = Open;
    QString title;
    QString start; // the proposed file (saving) or the folder to start in (opening)
    QString filter;

    // Shows the real dialog; the chosen path, or an empty text when it was cancelled.
    static QString show(const FileChoice& choice, QWidget* parent);
};

using FileChoiceHook = std::function<QString(const FileChoice& choice)>;
