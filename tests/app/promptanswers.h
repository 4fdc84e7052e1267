#pragma once

// Answers the boxes and file dialogs of a panel or of the window in a test: keeps every prompt
// and file choice asked, and answers with the button and path the test set (a prompt's own
// default button unless told otherwise). Test thread only; outlives the hooks it hands out.

#include "app/prompt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct PromptAnswers {
    QList<Prompt> asked;
    QMessageBox::StandardButton answer = QMessageBox::NoButton; // NoButton: the prompt's default
    std::function<void()> whileAsking;                          // runs while a box would be open

    QList<FileChoice> files;
    QString path; // the file chosen; empty: the dialog is cancelled

    PromptHook hook()
    {
        return [this](const Prompt& prompt) {
            asked << prompt;
            if (whileAsking)
                whileAsking();
            return answer == QMessageBox::NoButton ? prompt.defaultButton : answer;
        };
    }
    FileChoiceHook fileHook()
    {
        return [this](const FileChoice& choice) {
            files << choice;
            return path;
        };
    }

    // "title: text" of every prompt asked, in order.
    QStringList shown() const
    {
        QStringList lines;
        for (const Prompt& prompt : asked)
            lines << prompt.title + QStringLiteral(": ") + prompt.text;
        return lines;
    }
    void clear()
    {
        asked.clear();
        files.clear();
    }
};
