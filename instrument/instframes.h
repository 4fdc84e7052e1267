#pragma once

// The containers that give every screen its shape, painted from Inst::tokens() at paint time.
// GUI-thread widgets owned by their Qt parent; they hold no state beyond their layout and never
// signal (the appearance selector reports through onChanged only).

#include "instrument/inst.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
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
    // What a click on a segment does: shows it as chosen and calls onChanged, unless it already is.
    void choose(Inst::Appearance appearance);
    // A segment's name ("System", "Light", "Dark") and its tooltip.
    static QString segmentName(int segment);
    static QString segmentToolTip(int segment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Called with the new value when the user picks another segment.
    std::function<void(Inst::Appearance)> onChanged;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setCurrent(Inst::Appearance appearance);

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
    QString title() const { return m_titleText; }
    InstDot* dot() const { return m_dot; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* infoLabel() const { return m_infoLabel; }

    // The owner reaches the selector directly.
    InstAppearanceSelector* selector = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout = nullptr;
    QString m_titleText;
    InstDot* m_dot = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_infoLabel = nullptr;
};

// A small captioned group: a caption row and a body. While the bezel holds exactly one field (an
// input with no text of its own, e.g. a combo box or a line edit) as a direct child, its caption
// is that field's label, unless the owner linked the caption to a widget of its own choice.
class InstBezel : public QFrame
{
    Q_OBJECT
public:
    explicit InstBezel(const QString& title, QWidget* parent = nullptr);
    void setRowOnly();
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QString title() const { return m_titleText; }
    QLabel* captionLabel() const { return m_caption; }

    QHBoxLayout* row = nullptr;
    QVBoxLayout* body = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void linkCaptionToField();

    QVBoxLayout* m_layout = nullptr;
    QString m_titleText;
    QPointer<QLabel> m_caption;
    QPointer<QWidget> m_linkedField; // the field the bezel itself linked its caption to
    QPointer<QWidget> m_namedField;  // the field the bezel named by its link, if it did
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
    QString title() const { return m_titleText; }
    QWidget* headerWidget() const { return m_header; }
    QLabel* titleLabel() const { return m_title; }

    QVBoxLayout* body = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_titleText;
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
