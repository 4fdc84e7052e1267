#pragma once

// Tabs as a pill-shaped strip of segment buttons above a stack of pages. A GUI-thread widget
// owned by its Qt parent; it keeps its pages and never removes one.

#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;

class InstTabs : public QWidget
{
    Q_OBJECT
public:
    explicit InstTabs(QWidget* parent = nullptr);
    int addTab(QWidget* page, const QString& title);
    void setCurrentIndex(int index);
    int currentIndex() const;
    QStackedWidget* stack() const { return m_stack; }
    QPushButton* tabButton(int index) const;

private:
    QHBoxLayout* m_stripRow = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QStackedWidget* m_stack = nullptr;
    QButtonGroup* m_group = nullptr;
};
