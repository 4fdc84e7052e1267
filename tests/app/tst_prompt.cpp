/*
 * Opens the program's message boxes and file dialogs in the dark and the light look, grabs them as
 * images and measures from the pixels whether their text can be read. Prompt::show and
 * FileChoice::show return only once their window is closed, so a test first arms whenModalShows
 * with a callback and then makes the call. The callback runs while the window is open, stores what
 * it sees in locals of the test, and answers the window. The comparisons against the current look
 * follow after the call has returned.
 */
#include "app/prompt.h"
#include "app/startup.h"
#include "instrument/inst.h"
#include "tests/support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Relative luminance as WCAG defines it, 0 for black to 1 for white. The three weights add up to
// 1, so a grey has the luminance of its single channel value: 0.5 gives about 0.21.
double luminance(const QColor& color)
{
    // Undoes the sRGB encoding. Dark values lie on a straight line, the rest on a power curve, and
    // the weights only hold for the linear values this returns.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a label reads on the screenshot of its window: the face is the colour most of the
// label's pixels have, the text the one that stands out most from it.
struct Reading {
    QColor face;
    QColor text;
    // Stays 1, with an invalid text colour, when the label was not found or shows one colour only.
    // A check for a minimum contrast then fails instead of passing unread.
    double ratio = 1;
};

// Counts the colours in the label's rectangle, then picks face and text from the counts. Label
// coordinates are used directly as pixel positions, so the shot must be of this window, at one
// pixel per unit.
Reading read(const QImage& shot, const QWidget* window, const QLabel* label)
{
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
    // Alpha is forced to opaque below so that one colour is not counted as several.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xff000000u];
    }
    Reading reading;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            reading.face = QColor(it.key());
        }
    }
    // Needs a second pass because the face is known only after the first. Smoothed glyph edges are
    // blends of text and face with a lower contrast, so the highest ratio belongs to the full text
    // colour.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(QColor(it.key()), reading.face);
        if (ratio > reading.ratio) {
            reading.ratio = ratio;
            reading.text = QColor(it.key());
        }
    }
    return reading;
}

// The label of a box that shows this text.
QLabel* labelShowing(QWidget* window, const QString& text)
{
    // Searches nested children too. The text must match exactly, and a hidden label does not
    // count.
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->text() == text && label->isVisible())
            return label;
    }
    return nullptr;
}

// Runs check on the next modal window as soon as it shows; it answers the window itself.
void whenModalShows(QObject* context, std::function<void(QWidget*)> check, QWidget* notThisOne = nullptr)
{
    // Polls because the caller is about to block in the modal window's own event loop, where
    // timers still fire. It must therefore be armed before the window is opened.
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, context, [poll, check, notThisOne] {
        QWidget* modal = QApplication::activeModalWidget();
        // notThisOne matters when one modal window opens another: the first is still the active
        // one until the second shows, and would be taken for it.
        if (!modal || modal == notThisOne || !modal->isVisible())
            return;
        poll->deleteLater();
        // Stopped before check runs, since check may itself open a modal window. Its event loop
        // would fire a running timer again and call check a second time.
        poll->stop();
        check(modal);
    });
    poll->start();
}

} // namespace

class TestPrompt : public QObject
{
    Q_OBJECT

private:
    // A window with the look on its content, as the program's window has, and a panel in it
    // that asks: the panel's boxes take the style sheet from there.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is valid only from makeWindow until cleanup.
    QWidget* m_panel = nullptr;

    void makeWindow(bool dark)
    {
        Inst::setDark(dark);
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_panel = new QWidget(m_window.get());
        layout->addWidget(m_panel);
        Inst::applyTo(m_window.get());
        m_window->resize(400, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private Q_SLOTS:
    // QtTest runs this after each data row. The look is shared by the whole process, so it goes
    // back to dark for the next test.
    void cleanup()
    {
        m_window.reset();
        Inst::setDark(true);
    }

    void boxesReadInBothLooks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("icon");
        QTest::newRow("dark warning") << true << int(QMessageBox::Warning);
        QTest::newRow("dark question") << true << int(QMessageBox::Question);
        QTest::newRow("light warning") << false << int(QMessageBox::Warning);
        QTest::newRow("light question") << false << int(QMessageBox::Question);
        // A warning with its reason under it, as Load Config refuses a file.
        QTest::newRow("dark refusal") << true << int(QMessageBox::Warning);
        QTest::newRow("light refusal") << false << int(QMessageBox::Warning);
    }

    void boxesReadInBothLooks()
    {
        QFETCH(bool, dark);
        QFETCH(int, icon);
        // The refusal rows have the same look and icon values as the warning rows; only the row's
        // name tells them apart.
        const bool refusal = QByteArray(QTest::currentDataTag()).endsWith("refusal");
        makeWindow(dark);
        Prompt prompt = Prompt::notice(QMessageBox::Icon(icon), QStringLiteral("Invalid Address"),
                                       QStringLiteral("\"300.1.1.1\" is not a camera address. Enter an IPv4 address "
                                                      "such as 192.168.1.100, or a camera name ending in \".local\"."));
        if (icon == QMessageBox::Question) {
            prompt.detail = QStringLiteral("The SDI picture drops for a moment while the camera changes over.");
            prompt.buttons = {{QMessageBox::Ok, QStringLiteral("Switch to 1080p")}, {QMessageBox::Cancel, QString()}};
        } else if (refusal) {
            prompt = Prompt::notice(QMessageBox::Warning, QStringLiteral("Load Error"),
                                    QStringLiteral("Failed to load config from /home/operator/show.kevra"));
            prompt.detail = QStringLiteral("show.kevra: \"cameras\" is not an array\nThe running configuration is "
                                           "unchanged.");
        }

        // Filled by the callback through references. That works because it runs inside
        // Prompt::show, while these locals are still alive.
        Reading text;
        Reading detail;
        QStringList captions;
        whenModalShows(this, [&](QWidget* box) {
            const QImage shot = box->grab().toImage();
            const QString name = QStringLiteral("/prompt-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
            // Spaces are replaced in the file name only, not in the folder's path: "dark warning"
            // becomes prompt-dark-warning.png.
            shot.save(screenshotFolder() + QString(name).replace(QLatin1Char(' '), QLatin1Char('-')));
            if (const QLabel* label = labelShowing(box, prompt.text))
                text = read(shot, box, label);
            if (const QLabel* label = labelShowing(box, prompt.detail))
                detail = read(shot, box, label);
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            for (const QPushButton* button : buttons)
                captions << button->text();
            // Ends the box's event loop; without it Prompt::show below would not return.
            static_cast<QDialog*>(box)->reject();
        });
        Prompt::show(prompt, m_panel);

        const Inst::Tokens& look = Inst::tokens();
        // 4.5 is the WCAG AA minimum for text of normal size.
        QVERIFY2(text.ratio >= 4.5,
                 qPrintable(
                     QStringLiteral("text %1 on face %2: %3").arg(text.text.name(), text.face.name()).arg(text.ratio)));
        QCOMPARE(text.face.name(), look.panel.name());
        if (!prompt.detail.isEmpty()) {
            QCOMPARE(detail.face.name(), look.panel.name());
            QVERIFY2(detail.ratio >= 4.5, qPrintable(QString::number(detail.ratio)));
            // The order of buttons in a message box depends on the platform, so the captions are
            // compared sorted.
            captions.sort();
            const QStringList expected = refusal ? QStringList{"OK"} : QStringList{"Cancel", "Switch to 1080p"};
            QCOMPARE(captions, expected);
        }
    }

    // The format column is what the main text should have. The detail is expected to be plain in
    // both rows, even with programMarkup set.
    void textsArePlainAndTheChosenButtonComesBack_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<int>("format");
        QTest::newRow("names and device words") << false << int(Qt::PlainText);
        QTest::newRow("the program's own markup") << true << int(Qt::RichText);
    }

    void textsArePlainAndTheChosenButtonComesBack()
    {
        QFETCH(bool, markup);
        QFETCH(int, format);
        makeWindow(true);
        Prompt prompt = Prompt::question(QStringLiteral("Delete Preset"),
                                         QStringLiteral("Delete preset \"<b>Wide</b>\"? This cannot be undone."));
        prompt.detail = QStringLiteral("<i>HyperDeck</i>");
        prompt.programMarkup = markup;

        // -1 is no Qt::TextFormat, so a callback that did not run or a label that was not found
        // fails the comparison.
        int textFormat = -1;
        int detailFormat = -1;
        QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
        whenModalShows(this, [&](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            textFormat = box->textFormat();
            // The object name QMessageBox gives internally to the label of its informative text.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
                detailFormat = label->textFormat();
            // No has to be the default, so that pressing Enter does not confirm a deletion.
            shownDefault = box->standardButton(box->defaultButton());
            box->button(QMessageBox::Yes)->click();
        });
        QCOMPARE(Prompt::show(prompt, m_panel), QMessageBox::Yes);
        QCOMPARE(textFormat, format);
        QCOMPARE(detailFormat, int(Qt::PlainText));
        QCOMPARE(shownDefault, QMessageBox::No);

        // Closing the box answers with its escape button: No.
        whenModalShows(this, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(Prompt::show(prompt, m_panel), QMessageBox::No);
    }

    void fileDialogsReadInBothLooks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    // The save dialog and the question it asks itself before it replaces a file.
    void fileDialogsReadInBothLooks()
    {
        QFETCH(bool, dark);
        makeWindow(dark);
        QTemporaryDir folder;
        // The file must exist on disk, because the dialog asks about replacing only then.
        const QString existing = folder.filePath(QStringLiteral("Kevra Config.kevra"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        FileChoice choice;
        choice.mode = FileChoice::Save;
        choice.title = QStringLiteral("Save Config");
        choice.start = existing;
        choice.filter = QStringLiteral("Kevra Config (*.kevra)");

        // Starts at the failing value, so the test passes only if the callback has looked at the
        // dialog.
        bool native = true;
        QString proposed;
        QColor dialogFace;
        Reading replaceQuestion;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        whenModalShows(this, [&](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            QVERIFY(dialog);
            native = dialog->testOption(QFileDialog::DontUseNativeDialog) == false;
            // The internal name of the line edit in Qt's own file dialog; a native dialog has no
            // such child.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                proposed = name->text();
            const QImage shot = dialog->grab().toImage();
            shot.save(screenshotFolder() + QStringLiteral("/filedialog-%1.png").arg(tag));
            // A point just inside the bottom left corner, in the margin around the dialog's
            // contents, gives its background.
            dialogFace = shot.pixelColor(4, shot.height() - 4);
            // Armed before accept() below, which blocks in the replace question until that is
            // answered.
            whenModalShows(
                this,
                [&](QWidget* question) {
                    const QImage asked = question->grab().toImage();
                    asked.save(screenshotFolder() + QStringLiteral("/filedialog-replace-%1.png").arg(tag));
                    const QList<QLabel*> labels = question->findChildren<QLabel*>();
                    for (const QLabel* label : labels) {
                        // Matches part of Qt's English wording, since the full message also
                        // contains the file name.
                        if (label->text().contains(QStringLiteral("already exists")))
                            replaceQuestion = read(asked, question, label);
                    }
                    static_cast<QMessageBox*>(question)->button(QMessageBox::Yes)->click();
                },
                dialog);
            // QFileDialog makes accept() protected. Through the QDialog pointer it is public, and
            // the virtual call still reaches the file dialog's version.
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        });
        QCOMPARE(FileChoice::show(choice, m_panel), existing);

        const Inst::Tokens& look = Inst::tokens();
        QVERIFY(!native);
        QCOMPARE(proposed, QStringLiteral("Kevra Config.kevra"));
        QCOMPARE(dialogFace.name(), look.panel.name());
        QCOMPARE(replaceQuestion.face.name(), look.panel.name());
        QVERIFY2(replaceQuestion.ratio >= 4.5, qPrintable(QString::number(replaceQuestion.ratio)));

        // Cancelled: no path.
        whenModalShows(this, [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        QVERIFY(FileChoice::show(choice, m_panel).isEmpty());
    }
};

int main(int argc, char* argv[])
{
    // The file dialog remembers its last folder in the user's settings: keep them here.
    QTemporaryDir home;
    // Set before QApplication exists, so that nothing reads the user's real settings first. The
    // folder is declared before the application and is therefore removed after it is gone.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    setUpApplication();
    TestPrompt test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prompt.moc"
