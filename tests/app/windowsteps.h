#pragma once

// Steps a window test takes in the real window: a tab shown by its title, a camera chosen in
// the header's selector. Test thread only.

#include "app/mainwindow.h"
#include "instrument/insttabs.h"

#include <QComboBox>
#include <QPushButton>
#include <QString>

inline void selectCamera(MainWindow& window, const QString& id)
{
    auto* selector = window.findChild<QComboBox*>(QStringLiteral("cameraSelector"));
    selector->setCurrentIndex(selector->findData(id));
}

inline void showTab(MainWindow& window, const QString& title)
{
    auto* tabs = window.findChild<InstTabs*>();
    for (int i = 0; tabs && tabs->tabButton(i); ++i) {
        if (tabs->tabButton(i)->text() == title.toUpper())
            tabs->setCurrentIndex(i);
    }
}
