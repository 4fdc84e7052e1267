#include "app/prompt.h"

#include "instrument/inst.h"

#include <QChildEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// A window takes no palette from its parent, only the style sheet: a box the file dialog opens
// itself (the question before a file is replaced) would show the look's text colours on the
// system's face. It gets the look's palette as it is polished, before it shows.
class LookForOwnWindows : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            if (child && child->isWindow())
                child->setPalette(Inst::palette());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

Prompt Prompt::notice(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    Prompt prompt;
    prompt.icon = icon;
    prompt.title = title;
    prompt.text = text;
    return prompt;
}

Prompt Prompt::question(const QString& title, const QString& text)
{
    Prompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = title;
    prompt.text = text;
    prompt.buttons = {{QMessageBox::Yes, QString()}, {QMessageBox::No, QString()}};
    prompt.defaultButton = QMessageBox::No;
    return prompt;
}

QMessageBox::StandardButton Prompt::show(const Prompt& prompt, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(prompt.title);
    if (prompt.iconPixmap.isNull())
        box.setIcon(prompt.icon);
    else
        box.setIconPixmap(prompt.iconPixmap);
    box.setTextFormat(prompt.programMarkup ? Qt::RichText : Qt::PlainText);
    box.setText(prompt.text);
    if (!prompt.detail.isEmpty()) {
        // The informative text is a label of its own that takes no format from the box.
        box.setInformativeText(prompt.detail);
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    for (const Choice& choice : prompt.buttons) {
        QPushButton* button = box.addButton(choice.button);
        if (button && !choice.caption.isEmpty())
            button->setText(choice.caption);
    }
    box.setDefaultButton(prompt.defaultButton);
    Inst::applyTo(&box);
    box.exec();
    if (QAbstractButton* clicked = box.clickedButton())
        return box.standardButton(clicked);
    return QMessageBox::NoButton;
}

QString FileChoice::show(const FileChoice& choice, QWidget* parent)
{
    QFileDialog dialog(parent, choice.title, QString(), choice.filter);
    // The platform's own dialog would take no part of the look.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QFileInfo start(choice.start);
    if (choice.mode == Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDirectory(choice.start);
    }
    Inst::applyTo(&dialog);
    LookForOwnWindows look;
    dialog.installEventFilter(&look);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
