#pragma once

// Read-only indicators painted from Inst::tokens() at paint time. GUI-thread widgets owned by
// their Qt parent; they show what they are told and never signal or take input.

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

// A round status dot; paints in `led` until given a colour.
class InstDot : public QWidget
{
    Q_OBJECT
public:
    explicit InstDot(int diameter, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    bool hasColor() const { return m_hasColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter = 0;
    QColor m_color;
    bool m_hasColor = false;
};

// A seven-segment numeric display drawn with glowing strokes scaled by the digit height.
class InstLed : public QWidget
{
    Q_OBJECT
public:
    enum Tone { Go = 0, Warn = 1, Bad = 2 };

    explicit InstLed(int height, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setReserve(const QString& text);
    void setTone(Tone tone);
    void setDim(bool dim);
    QString text() const { return m_text; }
    QString reserve() const { return m_reserve; }
    Tone tone() const { return m_tone; }
    bool isDim() const { return m_dim; }
    int digitHeight() const { return m_height; }
    double widthOf(const QString& text) const;
    static bool canShow(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double advanceOf(QChar c) const;

    int m_height = 0;
    QString m_text;
    QString m_reserve;
    Tone m_tone = Go;
    bool m_dim = false;
};

// A pill-shaped tinted label.
class InstChip : public QWidget
{
    Q_OBJECT
public:
    enum Tone { Go = 0, Info = 1, Warn = 2, Bad = 3, Neutral = 4 };

    InstChip(const QString& text, Tone tone, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setTone(Tone tone);
    QString text() const { return m_text; }
    Tone tone() const { return m_tone; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Tone m_tone = Neutral;
};

// A number on the segment display with its unit beside it, or words when the text is not a number.
class InstValue : public QWidget
{
    Q_OBJECT
public:
    explicit InstValue(int height, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setReserve(const QString& text);
    void setTone(InstLed::Tone tone);
    QString text() const { return m_text; }
    int reserveWidth() const { return m_reserveWidth; }
    InstLed* display() const { return m_display; }
    QLabel* wordsLabel() const { return m_words; }
    QLabel* unitLabel() const { return m_unit; }
    static void split(const QString& text, QString* number, QString* unit);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_height = 0;
    QString m_text;
    int m_reserveWidth = 0;
    InstLed* m_display = nullptr;
    QLabel* m_words = nullptr;
    QLabel* m_unit = nullptr;
};

// A main chip and a detail chip from one "main - detail" text.
class InstStatus : public QWidget
{
    Q_OBJECT
public:
    explicit InstStatus(QWidget* parent = nullptr);
    void setText(const QString& text);
    void setTone(InstChip::Tone tone);
    void setDetailTone(InstChip::Tone tone);
    QString text() const { return m_text; }
    InstChip* mainChip() const { return m_main; }
    InstChip* detailChip() const { return m_detail; }

private:
    QString m_text;
    InstChip* m_main = nullptr;
    InstChip* m_detail = nullptr;
};

// A captioned reading: segment display or words, with a unit.
class InstReadout : public QWidget
{
    Q_OBJECT
public:
    explicit InstReadout(const QString& caption, QWidget* parent = nullptr);
    void setValue(const QString& value, const QString& unit);
    void setWordsTone(const char* tone);
    void setIdle(const QString& text);
    QString caption() const { return m_caption; }
    InstLed* display() const { return m_display; }
    QLabel* wordsLabel() const { return m_words; }
    QLabel* unitLabel() const { return m_unit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class InstReadoutBar;
    QString m_caption;
    InstLed* m_display = nullptr;
    QLabel* m_words = nullptr;
    QLabel* m_unit = nullptr;
    bool m_first = false;
};

// A row of readings in a well.
class InstReadoutBar : public QFrame
{
    Q_OBJECT
public:
    explicit InstReadoutBar(QWidget* parent = nullptr);
    InstReadout* addReadout(const QString& caption, int stretch = 0);
    int count() const { return m_count; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row = nullptr;
    int m_count = 0;
};
