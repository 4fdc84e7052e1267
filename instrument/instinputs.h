#pragma once

// The kit's on/off choices and lists: Qt's behaviour, painted from Inst::tokens(). GUI-thread
// widgets owned by their Qt parent; signals, keys, checked state and items stay Qt's own.

#include <QCheckBox>
#include <QComboBox>
#include <QString>

// A switch: a track with a knob, then the text.
class InstToggle : public QCheckBox
{
    Q_OBJECT
public:
    explicit InstToggle(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A small check box.
class InstCheck : public QCheckBox
{
    Q_OBJECT
public:
    explicit InstCheck(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A check box laid out as a table row: box, name, description, value.
class InstCheckRow : public QCheckBox
{
    Q_OBJECT
public:
    InstCheckRow(const QString& name, const QString& description, const QString& value, QWidget* parent = nullptr);
    void setColumns(int nameWidth, int valueWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int nameWidth() const { return m_nameWidth; }
    int valueWidth() const { return m_valueWidth; }

    QString m_name;
    QString m_description;
    QString m_value;
    int m_nameWidth = 0;
    int m_valueWidth = 0;
};

// A combo box with a painted face, a chevron at the left and an elided text. Its closed pop-up
// list marks nothing: the list is marked by Qt while it shows, and the choice is read from the
// box itself, so no mark is left to go stale while the choice changes unseen.
class InstCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit InstCombo(QWidget* parent = nullptr);

    bool pill = false;   // pill-shaped translucent face
    bool inCell = false; // faceless, for a table cell

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
