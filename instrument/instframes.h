#pragma once

// The containers that give every screen its shape, painted from Inst::tokens() at paint time.
// GUI-thread widgets owned by their Qt parent; they hold no state beyond their layout and never
// signal (the appearance selector reports through onChanged only).

#include "instrument/inst.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class InstDot;

// The three-way appearance switch: system, light, dark.
class InstAppearanceSelector : public QWidget
{
    Q_OBJECT
public:
    explicit InstAppearanceSelector(QWidget* parent = nullptr);
    void setAppearance(Inst::Appearance appearance);
    Inst::Appearance appearance() const { return m_current; }
    int segmentAt(const QPoint& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Called with the new value when the user picks another segment.
    std::function<void(Inst::Appearance)> onChanged;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Inst::Appearance m_current = Inst::Dark;
};

// The window's top bar: status dot, title, notices, info text and the appearance selector.
class InstModuleHeader : public QWidget
{
    Q_OBJECT
public:
    explicit InstModuleHeader(const QString& title, QWidget* parent = nullptr);
    void setInfo(const QString& text);
    void addNotice(QWidget* widget);
    InstDot* dot() const { return m_dot; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* infoLabel() const { return m_infoLabel; }

    // The owner reaches the selector directly.
    InstAppearanceSelector* selector = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout = nullptr;
    InstDot* m_dot = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_infoLabel = nullptr;
};

// A small captioned group: a caption row and a body.
class InstBezel : public QFrame
{
    Q_OBJECT
public:
    explicit InstBezel(const QString& title, QWidget* parent = nullptr);
    void setRowOnly();
    void setActive(bool active);
    bool isActive() const { return m_active; }

    QHBoxLayout* row = nullptr;
    QVBoxLayout* body = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    bool m_active = false;
};

// A larger group with a header strip; fades to 38 % while disabled.
class InstSection : public QFrame
{
    Q_OBJECT
public:
    explicit InstSection(const QString& title, QWidget* parent = nullptr);
    void addHeaderWidget(QWidget* widget);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QWidget* headerWidget() const { return m_header; }
    QLabel* titleLabel() const { return m_title; }

    QVBoxLayout* body = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QLabel* m_title = nullptr;
    bool m_active = false;
};

// A rounded "screen" frame; panels give it a layout.
class InstScreen : public QFrame
{
    Q_OBJECT
public:
    explicit InstScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
