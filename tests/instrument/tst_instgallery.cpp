// Every kit widget on one page, pictured in both looks into the build folder
// (gallery-light.png, gallery-dark.png) for a reviewer, and repainted on a change of look.

#include "instfixture.h"

#include "instrument/instrument.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace InstTest;

namespace {

// The constructor builds the whole window and passes each kit widget through kit(), which puts it
// on one list. The test makes one PaintCounter for each list entry, then calls applyLook() for
// each look and expects every visible entry to repaint. A widget that does not go through kit()
// during construction still appears in the pictures, but its repaint is not checked. The stock Qt
// widgets, such as the push buttons and sliders, are left off the list in this way.
class Gallery : public QMainWindow
{
public:
    Gallery()
    {
        auto* central = new QWidget;
        setCentralWidget(central);
        auto* outer = new QVBoxLayout(central);
        // No outer margin and no spacing, so the header touches the top edge. The test reads the
        // "deck" colour one pixel down from there, and a margin would put another colour under
        // that point.
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);

        m_header = new InstModuleHeader(QStringLiteral("Kevra Control"));
        m_header->setInfo(QStringLiteral("v0.1.0"));
        // kit() returns its argument, so a new widget can be registered and handed on in one
        // expression.
        m_header->addNotice(kit(new InstChip(QStringLiteral("VIDEO FORMAT MISMATCH"), InstChip::Bad)));
        kit(m_header);
        // The selector and the dot are made by the header but are widgets of their own. They get
        // their own list entries because a paint of the header alone would not prove that they
        // repaint.
        kit(m_header->selector);
        kit(m_header->dot());
        outer->addWidget(m_header);

        auto* body = new QWidget;
        auto* page = new QVBoxLayout(body);
        // The 14 px on the right leave a bare strip of panel. With the window 1180 px wide,
        // content ends at x = 1166 and the test samples x = 1177, so a right margin below 3 px
        // would break the "panel" colour check.
        page->setContentsMargins(14, 10, 14, 12);
        page->setSpacing(10);
        outer->addWidget(body, 1);

        page->addLayout(bezelRow());
        m_tabs = kit(new InstTabs);
        auto* kitPage = new QWidget;
        auto* grid = new QGridLayout(kitPage);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(10);
        grid->addWidget(indicators(), 0, 0);
        grid->addWidget(inputs(), 0, 1);
        grid->addWidget(buttonsAndLabels(), 1, 0);
        grid->addWidget(standardWidgets(), 1, 1);
        m_tabs->addTab(kitPage, QStringLiteral("Kit"));
        // The two empty pages give the tab strip more than one entry. All the sections live on the
        // first page.
        m_tabs->addTab(new QWidget, QStringLiteral("Video"));
        m_tabs->addTab(new QWidget, QStringLiteral("Color"));
        page->addWidget(m_tabs, 1);

        statusBar()->setSizeGripEnabled(false);
        // The tone is written as a plain property here because the labels have not been shown yet,
        // so there is no earlier styling to refresh.
        for (const char* text : {"OSC: listening on 58000", "Cameras: 2 of 3 connected", "MIDI: none"}) {
            auto* label = new QLabel(QString::fromLatin1(text));
            label->setFont(Inst::mono(11.5, QFont::Normal));
            label->setProperty("tone", QStringLiteral("muted"));
            statusBar()->addWidget(label);
        }
        // The size fixes the sample points of the test: width - 3 and height / 2 give (1177, 470),
        // and width / 2 gives (590, 1).
        resize(1180, 940);
    }

    // The steps run in this order because applyTo() takes no look argument: setDark() has to come
    // first to say which look is current. The central widget and the status bar are siblings in
    // the main window, so each needs its own call.
    void applyLook(bool dark)
    {
        Inst::setDark(dark);
        Inst::applyTo(centralWidget());
        Inst::applyTo(statusBar());
        // The selector is handed the look explicitly, from the same flag, so it cannot differ from
        // the rest of the window.
        m_header->selector->setAppearance(dark ? Inst::Dark : Inst::Light);
    }

    // Appends to the list and returns the same pointer with its own type, so callers can go on
    // using members of W. The list does not own the widgets; their Qt parents delete them.
    // Duplicates are not filtered, so a widget passed twice would get two counters.
    template <typename W>
    W* kit(W* widget)
    {
        m_kitWidgets << widget;
        return widget;
    }

    // Every kit widget in the window, in the order they were made.
    QList<QWidget*> kitWidgets() const { return m_kitWidgets; }

private:
    // Returns a layout without a parent, so the caller must add it to another layout, which then
    // owns it and gives its widgets a parent. Only the middle bezel has a stretch factor, so it
    // takes the spare width.
    QHBoxLayout* bezelRow()
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* camera = kit(new InstBezel(QStringLiteral("Camera")));
        auto* selector = kit(new InstCombo);
        selector->addItems({QStringLiteral("Cam 1 — URSA Broadcast G2"), QStringLiteral("Cam 2")});
        // The bezel around this combo has stretch 0, so this minimum sets the least width that the
        // bezel needs.
        selector->setMinimumWidth(360);
        camera->body->addWidget(selector);
        row->addWidget(camera, 0);

        auto* connection = kit(new InstBezel(QStringLiteral("Connection")));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(kit(new InstDot(10)));
        auto* text = new QLabel(QStringLiteral("Connected — 192.168.1.100"));
        text->setFont(Inst::sans(12.5, QFont::Medium));
        line->addWidget(text);
        // The stretch pushes the refresh button to the right end of the bezel.
        line->addStretch();
        auto* refresh = new QPushButton(QStringLiteral("Refresh All"));
        Inst::style(refresh, Inst::Plain);
        line->addWidget(refresh);
        connection->body->addLayout(line);
        row->addWidget(connection, 1);

        auto* active = kit(new InstBezel(QStringLiteral("Active")));
        // Active is set on this bezel alone, so the picture shows it next to two ordinary ones.
        active->setActive(true);
        active->body->addWidget(Inst::caption(QStringLiteral("SELECTED")));
        row->addWidget(active, 0);
        return row;
    }

    // Each kind of indicator gets a row in the section body, from top to bottom. The rows of small
    // widgets end in a stretch, which keeps those widgets at their natural width on the left, and
    // a last stretch keeps all rows at the top.
    QWidget* indicators()
    {
        auto* section = kit(new InstSection(QStringLiteral("Indicators")));
        auto* help = new QPushButton(QStringLiteral("?"));
        Inst::style(help, Inst::Help);
        section->addHeaderWidget(help);

        auto* dots = new QHBoxLayout;
        const Inst::Tokens& t = Inst::tokens();
        // The invalid QColor() stands for "set nothing", so the first dot keeps its default
        // colour. The other four get colours copied from the tokens that are current while the
        // window is built, which is before the first applyLook().
        for (const QColor& c : {QColor(), t.accent, t.red, t.amber, t.mut}) {
            auto* dot = kit(new InstDot(10));
            if (c.isValid())
                dot->setColor(c);
            dots->addWidget(dot);
        }
        dots->addStretch();
        section->body->addLayout(dots);

        auto* leds = new QHBoxLayout;
        // Three rows differ in tone. The last two go back to Go, so the dimmed reading and the
        // single letter can be compared with the first one.
        const struct {
            const char* text;
            InstLed::Tone tone;
            bool dim;
        } ledRows[] = {{"12.5", InstLed::Go, false},
                       {"-3.0", InstLed::Warn, false},
                       {"01:23", InstLed::Bad, false},
                       {"0.000", InstLed::Go, true},
                       {"E", InstLed::Go, false}};
        for (const auto& row : ledRows) {
            auto* led = kit(new InstLed(28));
            led->setText(QString::fromLatin1(row.text));
            led->setTone(row.tone);
            led->setDim(row.dim);
            leds->addWidget(led);
        }
        leds->addStretch();
        section->body->addLayout(leds);

        auto* chips = new QHBoxLayout;
        const struct {
            const char* text;
            InstChip::Tone tone;
        } chipRows[] = {{"CONNECTED", InstChip::Go},
                        {"LIVE", InstChip::Info},
                        {"LOW CARD", InstChip::Warn},
                        {"ERROR", InstChip::Bad},
                        {"IDLE", InstChip::Neutral}};
        for (const auto& row : chipRows)
            chips->addWidget(kit(new InstChip(QString::fromLatin1(row.text), row.tone)));
        chips->addStretch();
        section->body->addLayout(chips);

        auto* values = new QHBoxLayout;
        for (const char* text : {"5600 K", "+3.0 dB", "AUTO", "1/60"}) {
            auto* value = kit(new InstValue(22));
            // All four values get the same seven-character reserve, while their texts run from
            // four characters ("AUTO") to seven ("+3.0 dB"). The row so shows short and long text
            // against one reserve.
            value->setReserve(QStringLiteral("00000 K"));
            value->setText(QString::fromLatin1(text));
            values->addWidget(value);
            // The inner display is a separate widget, so it needs an entry besides the one for the
            // value.
            kit(value->display());
        }
        values->addStretch();
        section->body->addLayout(values);

        auto* status = kit(new InstStatus);
        status->setText(QStringLiteral("rec - card 1"));
        status->setTone(InstChip::Bad);
        // Both inner chips are registered whether or not they show; the test skips an entry that
        // is not visible.
        kit(status->mainChip());
        kit(status->detailChip());
        section->body->addWidget(status);

        auto* bar = kit(new InstReadoutBar);
        // The bar creates the readouts and hands back pointers, so kit() wraps the result of
        // addReadout() and not a new expression. An empty second argument to setValue() means
        // there is no unit text, as for ISO.
        InstReadout* iso = kit(bar->addReadout(QStringLiteral("ISO"), 1));
        iso->setValue(QStringLiteral("800"), QString());
        InstReadout* shutter = kit(bar->addReadout(QStringLiteral("Shutter"), 1));
        shutter->setValue(QStringLiteral("180"), QStringLiteral("°"));
        InstReadout* wb = kit(bar->addReadout(QStringLiteral("White balance"), 1));
        wb->setValue(QStringLiteral("AUTO"), QString());
        wb->setWordsTone("warn");
        InstReadout* timecode = kit(bar->addReadout(QStringLiteral("Timecode"), 1));
        timecode->setIdle(QStringLiteral("--:--:--"));
        // Three of the four displays are registered. The white balance readout, which has a tone
        // for words, is followed through its own entry only.
        for (InstReadout* r : {iso, shutter, timecode})
            kit(r->display());
        section->body->addWidget(bar);

        auto* screen = kit(new InstScreen);
        // A layout built with the screen as its parent installs itself there. The screen gets its
        // layout from the caller, while sections and bezels bring a body to add to.
        auto* screenLayout = new QVBoxLayout(screen);
        screenLayout->setContentsMargins(12, 8, 12, 8);
        auto* screenText = new QLabel(QStringLiteral("SDI 1: 1080p25  ·  SDI 2: 2160p25"));
        screenText->setFont(Inst::mono(11.5, QFont::Normal));
        screenLayout->addWidget(screenText);
        section->body->addWidget(screen);
        section->body->addStretch();
        return section;
    }

    // Shows the controls in contrasting states: on, off and disabled toggles, checked and
    // unchecked boxes, and combos with different faces. The nested section at the end shows what
    // disabling a parent does to its content.
    QWidget* inputs()
    {
        auto* section = kit(new InstSection(QStringLiteral("Inputs")));
        auto* toggles = new QHBoxLayout;
        auto* on = kit(new InstToggle(QStringLiteral("Phantom")));
        on->setChecked(true);
        toggles->addWidget(on);
        toggles->addWidget(kit(new InstToggle(QStringLiteral("Low cut"))));
        auto* off = kit(new InstToggle(QStringLiteral("Disabled")));
        // Checked as well as disabled, so the picture shows the on position in its disabled form.
        off->setChecked(true);
        off->setEnabled(false);
        toggles->addWidget(off);
        toggles->addStretch();
        section->body->addLayout(toggles);

        auto* checks = new QHBoxLayout;
        auto* verbose = kit(new InstCheck(QStringLiteral("Verbose logging")));
        verbose->setChecked(true);
        checks->addWidget(verbose);
        checks->addWidget(kit(new InstCheck(QStringLiteral("Unchecked"))));
        // Without a text, to show the box standing alone.
        checks->addWidget(kit(new InstCheck));
        checks->addStretch();
        section->body->addLayout(checks);

        auto* rowOn = kit(new InstCheckRow(QStringLiteral("CH1"), QStringLiteral("Left input, line level"),
                                           QStringLiteral("-12 dB")));
        rowOn->setChecked(true);
        section->body->addWidget(rowOn);
        // The description is longer than the row is meant to hold, to show how it is cut beside
        // the level text.
        section->body->addWidget(
            kit(new InstCheckRow(QStringLiteral("CH2"),
                                 QStringLiteral("Right input, microphone with a long description that is cut"),
                                 QStringLiteral("+6 dB"))));

        auto* combos = new QGridLayout;
        auto* plain = kit(new InstCombo);
        plain->addItems({QStringLiteral("1080p25"), QStringLiteral("2160p29.97")});
        auto* pill = kit(new InstCombo);
        // This is a bare assignment, as is inCell below. Both are made before the window is shown,
        // so the first paint already has them.
        pill->pill = true;
        pill->addItem(QStringLiteral("Pill face"));
        auto* empty = kit(new InstCombo);
        empty->setPlaceholderText(QStringLiteral("Choose an interface"));
        empty->addItem(QStringLiteral("eth0"));
        // Index -1 means that nothing is selected, the state in which a combo shows its
        // placeholder. It is set after addItem() so that a first item selected automatically does
        // not stay selected.
        empty->setCurrentIndex(-1);
        auto* cell = kit(new InstCombo);
        cell->inCell = true;
        cell->addItem(QStringLiteral("In a table cell"));
        auto* disabled = kit(new InstCombo);
        disabled->addItem(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        combos->addWidget(plain, 0, 0);
        combos->addWidget(pill, 0, 1);
        combos->addWidget(empty, 1, 0);
        combos->addWidget(cell, 1, 1);
        combos->addWidget(disabled, 2, 0);
        section->body->addLayout(combos);

        auto* faded = kit(new InstSection(QStringLiteral("Disabled section")));
        faded->body->addWidget(makeNote(QStringLiteral("Everything in here shows at 38 %."), "muted"));
        auto* fadedToggle = kit(new InstToggle(QStringLiteral("Inside")));
        fadedToggle->setChecked(true);
        faded->body->addWidget(fadedToggle);
        // Qt passes the disabled state down to children, so the toggle inside is disabled without
        // a call of its own. It is checked so that the fading shows on a coloured control too.
        faded->setEnabled(false);
        section->body->addWidget(faded);
        section->body->addStretch();
        return section;
    }

    QWidget* buttonsAndLabels()
    {
        auto* section = kit(new InstSection(QStringLiteral("Buttons and labels")));
        auto* buttons = new QHBoxLayout;
        // Four of the faces are here. Seg is in the next row, and Help is on the "?" button of the
        // indicators section.
        const struct {
            const char* text;
            Inst::Button face;
        } faces[] = {{"Plain", Inst::Plain}, {"GO", Inst::Go}, {"PRIMARY", Inst::Primary}, {"ALARM", Inst::Alarm}};
        for (const auto& face : faces) {
            auto* button = new QPushButton(QString::fromLatin1(face.text));
            Inst::style(button, face.face);
            buttons->addWidget(button);
        }
        auto* disabledGo = new QPushButton(QStringLiteral("GO"));
        Inst::style(disabledGo, Inst::Go);
        disabledGo->setEnabled(false);
        buttons->addWidget(disabledGo);
        buttons->addStretch();
        section->body->addLayout(buttons);

        auto* segs = new QHBoxLayout;
        segs->setSpacing(6);
        for (const char* text : {"2160P", "1080P", "1080I"}) {
            auto* seg = new QPushButton(QString::fromLatin1(text));
            Inst::style(seg, Inst::Seg);
            // The button must be styled as Seg first, because that makes it checkable and Qt
            // ignores setChecked() on a button that is not. The texts are C strings, so qstrcmp()
            // compares the characters where == would compare addresses.
            seg->setChecked(qstrcmp(text, "1080P") == 0);
            segs->addWidget(seg);
        }
        auto* learn = new QPushButton(QStringLiteral("Learn"));
        Inst::style(learn, Inst::Plain);
        Inst::setAlarm(learn, true);
        segs->addWidget(learn);
        auto* small = new QPushButton(QStringLiteral("AUTO FOCUS"));
        Inst::style(small, Inst::Primary);
        // Must follow style(), which gives a primary button a 13.5 pt font; setSmall() then brings
        // it down to 11.5 pt. In the other order the larger font would win.
        Inst::setSmall(small);
        segs->addWidget(small);
        segs->addStretch();
        section->body->addLayout(segs);

        auto* tones = new QHBoxLayout;
        tones->addWidget(Inst::caption(QStringLiteral("TONES")));
        // The empty string stands for no tone. Its first character is the terminator, so that
        // label reads "primary" and setTone() is skipped, while "sec" is both the text and the
        // tone of the next label.
        for (const char* tone : {"", "sec", "muted", "go", "info", "warn", "bad"}) {
            auto* label = new QLabel(tone[0] ? QString::fromLatin1(tone) : QStringLiteral("primary"));
            label->setFont(Inst::mono(12.5, QFont::Medium));
            if (tone[0])
                Inst::setTone(label, tone);
            tones->addWidget(label);
        }
        tones->addStretch();
        section->body->addLayout(tones);

        auto* fields = new QHBoxLayout;
        fields->addWidget(makeFieldLabel(QStringLiteral("Focus")));
        fields->addWidget(makeScaleLabel(QStringLiteral("Near")));
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setValue(40);
        fields->addWidget(slider, 1);
        fields->addWidget(makeScaleLabel(QStringLiteral("Far")));
        section->body->addLayout(fields);
        section->body->addWidget(makeNote(
            QStringLiteral(
                "⚠ Not all values are valid for every camera; the camera ignores a value it does not support."),
            "warn"));
        section->body->addStretch();
        return section;
    }

    // Holds stock Qt widgets, which get their look from the styling applied to the window. Apart
    // from the section, none is registered, so the pictures are their only record here.
    QWidget* standardWidgets()
    {
        auto* section = kit(new InstSection(QStringLiteral("Standard widgets")));
        auto* edits = new QHBoxLayout;
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(QStringLiteral("e.g. 192.168.1.100"));
        edits->addWidget(edit, 1);
        auto* spin = new QSpinBox;
        // A new spin box holds 0, which this range does not allow, so Qt moves it to 1 and the box
        // shows a valid value without setValue().
        spin->setRange(1, 99);
        spin->setFont(Inst::mono(12.5, QFont::Medium));
        edits->addWidget(spin);
        auto* progress = new QProgressBar;
        progress->setValue(64);
        progress->setFont(Inst::mono(10.5, QFont::Medium));
        edits->addWidget(progress, 1);
        section->body->addLayout(edits);

        // The empty tint leaves the property unset, so one untinted slider stands among three
        // tinted ones.
        for (const char* tint : {"red", "green", "", "luma"}) {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setValue(60);
            if (tint[0])
                slider->setProperty("tint", QString::fromLatin1(tint));
            section->body->addWidget(slider);
        }

        // The section is the parent because a view does not take ownership of its model. The items
        // belong to the model once setItem() has been called.
        auto* model = new QStandardItemModel(3, 3, section);
        model->setHorizontalHeaderLabels({QStringLiteral("INDEX"), QStringLiteral("NAME"), QStringLiteral("STATUS")});
        const char* rows[][3] = {{"1", "Cam 1", "Connected"}, {"2", "Cam 2", "Connecting…"}, {"3", "Cam 3", "Error"}};
        for (int r = 0; r < 3; ++r) {
            // The cells are read as UTF-8 because "Connecting…" holds a character outside Latin-1,
            // which fromLatin1() would garble.
            for (int c = 0; c < 3; ++c)
                model->setItem(r, c, new QStandardItem(QString::fromUtf8(rows[r][c])));
        }
        auto* table = new QTableView;
        table->setModel(model);
        styleTable(table);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->horizontalHeader()->setStretchLastSection(true);
        // Needs the model, since setModel() is what gives the view its rows and its selection. Row
        // 1 is the second one, "Cam 2".
        table->selectRow(1);
        // Three rows at the 28 px set by styleTable() take 84 px, which leaves 36 px for the
        // header.
        table->setFixedHeight(120);
        // The pulse is set once and no timer changes it here, so the picture catches one steady
        // phase.
        Inst::setTablePulse(table, "bright");
        section->body->addWidget(table);

        auto* lists = new QHBoxLayout;
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("Preset A"), QStringLiteral("Preset B"), QStringLiteral("Preset C")});
        list->setCurrentRow(1);
        list->setFixedHeight(96);
        lists->addWidget(list);
        auto* log = new QPlainTextEdit;
        log->setPlainText(QStringLiteral("/camera/1/iris 0.5\n/camera/1/focus 0.31\n/camera/2/gain 6"));
        log->setFont(Inst::mono(11.5, QFont::Normal));
        log->setFixedHeight(96);
        lists->addWidget(log);
        section->body->addLayout(lists);
        section->body->addStretch();
        return section;
    }

    InstModuleHeader* m_header = nullptr;
    InstTabs* m_tabs = nullptr;
    // Pointers without ownership, in the order of the kit() calls. The test pairs entry i with
    // counter i, so the order must not change once the counters exist.
    QList<QWidget*> m_kitWidgets;
};

} // namespace

class TestInstGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void picturesBothLooksAndRepaintsOnChange();
};

void TestInstGallery::initTestCase()
{
    // Runs before the test, so the fonts are in place when the Gallery constructor asks for them.
    useApplicationFonts();
}

void TestInstGallery::picturesBothLooksAndRepaintsOnChange()
{
    // The build folder comes from the environment. When the variable is unset or empty, the
    // pictures go to the current directory.
    QString folder = qEnvironmentVariable("KEVRA_BUILD_DIR");
    if (folder.isEmpty())
        folder = QDir::currentPath();

    Gallery gallery;
    // Starts dark because the loop below begins with light. Both passes are then real changes,
    // dark to light and light to dark; starting light would make the first pass set the look
    // already in place.
    gallery.applyLook(true);
    gallery.show();
    // Until the window is exposed it gets no normal paint events, and the counters would have
    // nothing to count.
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));

    QList<PaintCounter*> counters;
    for (QWidget* w : gallery.kitWidgets())
        counters << new PaintCounter(w);

    for (bool dark : {false, true}) {
        // Cleared right before the change, so that paints from showing the window or from the
        // previous pass do not count as repaints.
        for (PaintCounter* c : counters)
            c->reset();
        gallery.applyLook(dark);
        // Every kit widget that is on screen repaints with the new tokens.
        for (int i = 0; i < counters.size(); ++i) {
            // kitWidgets() returns a copy of the list, but the pointer is taken out in the same
            // statement, so nothing refers to the temporary later.
            QWidget* w = gallery.kitWidgets().at(i);
            if (!w->isVisible())
                continue;
            // Repaints arrive through the event loop, so the check keeps trying until the count
            // rises or the time runs out. The class name in the message tells which kind of widget
            // failed.
            QTRY_VERIFY2(counters.at(i)->count() > 0, w->metaObject()->className());
        }

        const QImage shot = gallery.grab().toImage();
        // The first point lies in the bare right margin of the body, the second in the header near
        // the top edge. Together they show that both areas took the colours of this look.
        INST_VERIFY_COLOR(pixel(shot, gallery.width() - 3, gallery.height() / 2), expected("panel", dark));
        INST_VERIFY_COLOR(pixel(shot, gallery.width() / 2, 1), expected("deck", dark));
        const QString path = QDir(folder).filePath(dark ? QStringLiteral("gallery-dark.png")
                                                        : QStringLiteral("gallery-light.png"));
        QVERIFY2(shot.save(path), qPrintable(path));
        // Reads the file back to prove that it is a loadable picture of the full window. The saved
        // size is in device pixels and the window size in logical ones, so they agree at a device
        // pixel ratio of 1.
        QCOMPARE(QImage(path).size(), gallery.size());
    }
}

QTEST_MAIN(TestInstGallery)
#include "tst_instgallery.moc"
