/*
 * Keeps a table of the saved cameras, a form for adding one, and a network scan that offers
 * devices to add. The manager and its camera list hold the data: a row carries its camera's id,
 * and changes go out as manager calls. The manager's signals lead back to a full refill or to an
 * update of one row. The `refreshing` flag marks the panel's own writes, because the table reports
 * them through the same signals as a user's edits. Scan results pass through addDiscovered into
 * list items, then through onAddDiscovered, with a MAC lookup where needed, to addOrRelink.
 */
#include "app/panels/camerapanel.h"

#include "camera/arplookup.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/hostaddress.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are the table's column numbers, so their order must match the header labels and the
// column count given in setupUi.
enum Column { DotColumn = 0, IndexColumn, NameColumn, IpColumn, MacColumn, ModelColumn, FirmwareColumn, StatusColumn };

// For display only: it stands in the cell of an unknown MAC, model or firmware and is never
// written back to a camera.
const QString NoValue = QStringLiteral("—");

QString orDash(const QString& text)
{
    return text.isEmpty() ? NoValue : text;
}

// A tooltip that carries text from the network: shown as written, never as markup.
QString plainTip(const QString& text)
{
    // Text that Qt would not take for markup passes unchanged; the rest is escaped so that its
    // characters appear literally.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

// The first widget of a cell's row widget (see wrapInRow).
template <typename T>
T* cellContent(QTableWidget* table, int row, int column)
{
    // The result is null when the cell has no widget, its layout is empty or its first widget is
    // of another type, so callers test it before use.
    QWidget* cell = table->cellWidget(row, column);
    if (!cell || !cell->layout() || cell->layout()->count() == 0)
        return nullptr;
    return qobject_cast<T*>(cell->layout()->itemAt(0)->widget());
}

// The address rule while typing; text pasted with blanks around it is taken without them, as
// an edited address cell takes it.
class AddressValidator : public QRegularExpressionValidator
{
public:
    explicit AddressValidator(QObject* parent)
        : QRegularExpressionValidator(QRegularExpression(HostAddress::pattern(HostAddress::Camera)), parent)
    {
    }

    State validate(QString& input, int& pos) const override
    {
        const QString trimmed = input.trimmed();
        if (trimmed.size() != input.size()) {
            int leading = 0;
            // The length check ends the loop for input made only of blanks, where the trimmed text
            // is empty and the cursor goes to 0.
            while (leading < input.size() && input.at(leading).isSpace())
                ++leading;
            pos = std::clamp(pos - leading, 0, int(trimmed.size()));
            input = trimmed;
        }
        return QRegularExpressionValidator::validate(input, pos);
    }
};

// Gives one more than the largest index in use and fills no gaps: 1, 2 and 5 give 6, and an empty
// list gives 1.
int nextIndex(const QList<Camera>& cameras)
{
    int largest = 0;
    for (const Camera& camera : cameras)
        largest = std::max(largest, camera.index);
    return largest + 1;
}

} // namespace

CameraPanel::CameraPanel(CameraManager* cameraManager, QWidget* parent) : QWidget(parent), manager(cameraManager)
{
    // The dialogs of this panel are shown through this one member, so replacing it changes how all
    // of them appear.
    prompt = [this](const Prompt& asked) { return Prompt::show(asked, this); };
    scanner = new CameraScanner(this);
    // The widgets must exist before the two fill steps below. The table's signals are already
    // connected when it is first filled, and `refreshing` keeps that fill from counting as edits
    // or as a choice of camera.
    setupUi();
    populateNetworkInterfaces();
    refreshCameraTable();

    connect(manager, &CameraManager::cameraListChanged, this, &CameraPanel::onCameraListChanged);
    connect(manager, &CameraManager::cameraStatusChanged, this, &CameraPanel::onCameraStatusChanged);
    // These connections name the panel as receiver or context, including the ones with lambdas, so
    // the single disconnect in the destructor cuts them all.
    connect(scanner, &CameraScanner::cameraFound, this, &CameraPanel::addDiscovered);
    connect(scanner, &CameraScanner::scanProgress, this, [this](int done, int total) {
        // The maximum goes first because QProgressBar ignores a value outside its range.
        progressBar->setMaximum(total);
        progressBar->setValue(done);
    });
    connect(scanner, &CameraScanner::statusMessage, this, [this](const QString& text) { scanLabel->setText(text); });
    connect(scanner, &CameraScanner::scanFinished, this, &CameraPanel::onScanFinished);
}

CameraPanel::~CameraPanel()
{
    // A scanner that is deleted reports the end of its scan: cut it off first, so that nothing
    // reaches a panel that is being torn down.
    scanner->disconnect(this);
    // Deleted here by hand: left to the base class as a child, it would go only after this class's
    // members had been destroyed.
    delete scanner;
    scanner = nullptr;
}

void CameraPanel::setupUi()
{
    QVBoxLayout* content = nullptr;
    makeScrollContent(this, content);

    // Connected cameras.
    auto* cameras = new InstSection(tr("Connected Cameras"));
    disconnectButton = new QPushButton(tr("Disconnect"));
    refreshSelectedButton = new QPushButton(tr("Refresh Selected"));
    reconnectAllButton = new QPushButton(tr("Reconnect All"));
    removeButton = new QPushButton(tr("Remove Selected"));
    disconnectButton->setObjectName(QStringLiteral("disconnectButton"));
    refreshSelectedButton->setObjectName(QStringLiteral("refreshSelectedButton"));
    reconnectAllButton->setObjectName(QStringLiteral("reconnectAllButton"));
    removeButton->setObjectName(QStringLiteral("removeButton"));
    for (QPushButton* button : {disconnectButton, refreshSelectedButton, reconnectAllButton, removeButton})
        Inst::style(button, Inst::Plain);
    // These three act on the current row and wait for one; onCurrentRowChanged enables them.
    // Reconnect All needs no row and stays enabled.
    disconnectButton->setEnabled(false);
    refreshSelectedButton->setEnabled(false);
    removeButton->setEnabled(false);
    cameras->addHeaderWidget(disconnectButton);
    cameras->addHeaderWidget(refreshSelectedButton);
    cameras->addHeaderWidget(reconnectAllButton);
    auto* gap = new QWidget;
    gap->setFixedWidth(14);
    cameras->addHeaderWidget(gap);
    cameras->addHeaderWidget(removeButton);

    table = new QTableWidget(0, 8);
    table->setObjectName(QStringLiteral("cameraTable"));
    table->setHorizontalHeaderLabels({QString(), tr("Index").toUpper(), tr("Name").toUpper(),
                                      tr("IP / Hostname").toUpper(), tr("MAC Address").toUpper(), tr("Model").toUpper(),
                                      tr("Firmware").toUpper(), tr("Status").toUpper()});
    table->setAccessibleName(tr("Connected Cameras"));
    // The visible captions are strings in capitals, so assistive technology is given the words in
    // normal spelling. The order is that of Column.
    const QStringList headersAsWritten{QString(),         tr("Index"), tr("Name"),     tr("IP / Hostname"),
                                       tr("MAC Address"), tr("Model"), tr("Firmware"), tr("Status")};
    for (int column = 0; column < headersAsWritten.size(); ++column) {
        if (QTableWidgetItem* header = table->horizontalHeaderItem(column))
            header->setData(Qt::AccessibleTextRole, headersAsWritten.at(column));
    }
    styleTable(table);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers open only cells whose item is editable, so the item flags set in
    // refreshCameraTable and setIpCell decide what can be changed.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setMinimumHeight(150);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(26);
    header->setStretchLastSection(false);
    const QList<QPair<int, int>> widths{{DotColumn, 26},  {IndexColumn, 64},    {IpColumn, 130},
                                        {MacColumn, 156}, {FirmwareColumn, 90}, {StatusColumn, 124}};
    // At least as wide as the caption and the longest address, so that neither is cut in a wider face.
    const QFontMetrics captionMetrics(header->font());
    const QFontMetrics cellMetrics(table->font());
    // A column that is missing here yields an empty string of width 0, so its caption alone
    // decides the measured width.
    const QHash<int, QString> widest{{IpColumn, QStringLiteral("255.255.255.255")},
                                     {MacColumn, QStringLiteral("00:00:00:00:00:00")}};
    for (const auto& width : widths) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(width.first);
        const QString caption = item ? item->text() : QString();
        // The fixed width is a lower limit. If the longest address measures 118 pixels and the
        // caption less, the IP column gets max(130, 118 + 20) = 138.
        const int needed = std::max(captionMetrics.horizontalAdvance(caption),
                                    cellMetrics.horizontalAdvance(widest.value(width.first)));
        table->setColumnWidth(width.first, std::max(width.second, needed + 20));
    }
    // The status column holds its longest chip whole.
    const InstChip longest(tr("Invalid address").toUpper(), InstChip::Bad);
    // Taking the larger of the two widths means that a short translation never narrows the column
    // below what the loop gave it.
    table->setColumnWidth(StatusColumn, std::max(table->columnWidth(StatusColumn), longest.sizeHint().width() + 12));
    header->setSectionResizeMode(DotColumn, QHeaderView::Fixed);
    // Name and Model share the width that the other columns leave over.
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ModelColumn, QHeaderView::Stretch);
    cameras->body->addWidget(table);
    content->addWidget(cameras, 1);

    // Add Camera.
    auto* add = new InstSection(tr("Add Camera"));
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(10);
    nameEdit = new QLineEdit;
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setPlaceholderText(tr("e.g. Cam 1"));
    nameEdit->setMinimumWidth(120);
    ipEdit = new QLineEdit;
    ipEdit->setObjectName(QStringLiteral("ipEdit"));
    ipEdit->setFont(Inst::mono(12.5, 500));
    ipEdit->setPlaceholderText(tr("e.g. 192.168.1.100"));
    ipEdit->setMinimumWidth(140);
    ipEdit->setValidator(new AddressValidator(ipEdit));
    indexSpin = new QSpinBox;
    indexSpin->setObjectName(QStringLiteral("indexSpin"));
    indexSpin->setFont(Inst::mono(12.5, 500));
    indexSpin->setRange(1, 99);
    indexSpin->setValue(1);
    indexSpin->setMinimumWidth(70);
    indexSpin->setToolTip(tr("Camera index for OSC addressing (/camera/{index}/...)"));
    addButton = new QPushButton(tr("Add Camera"));
    addButton->setObjectName(QStringLiteral("addButton"));
    Inst::style(addButton, Inst::Plain);
    addRow->addWidget(Inst::caption(tr("Name").toUpper(), nullptr, nameEdit));
    nameEdit->setAccessibleName(tr("Name"));
    addRow->addWidget(nameEdit, 1);
    addRow->addWidget(Inst::caption(tr("IP"), nullptr, ipEdit));
    addRow->addWidget(ipEdit, 1);
    addRow->addWidget(Inst::caption(tr("Index").toUpper(), nullptr, indexSpin));
    indexSpin->setAccessibleName(tr("Index"));
    addRow->addWidget(indexSpin);
    addRow->addWidget(addButton);
    add->body->addLayout(addRow);
    content->addWidget(add, 0);

    // Discovery.
    auto* discover = new InstSection(tr("Discover Cameras on Network"));
    auto* scanRow = new QHBoxLayout;
    scanRow->setSpacing(10);
    interfaceCombo = new InstCombo;
    interfaceCombo->setObjectName(QStringLiteral("interfaceCombo"));
    interfaceCombo->setMinimumWidth(200);
    scanButton = new QPushButton(tr("Scan Network").toUpper());
    scanButton->setObjectName(QStringLiteral("scanButton"));
    scanButton->setAccessibleName(tr("Scan Network")); // until its text is no longer in capitals
    Inst::style(scanButton, Inst::Primary);
    QLabel* interfaceCaption = Inst::caption(tr("Interface").toUpper(), nullptr, interfaceCombo);
    interfaceCaption->setAccessibleName(tr("Interface")); // the box reads it through the link, as written
    scanRow->addWidget(interfaceCaption);
    scanRow->addWidget(interfaceCombo, 1);
    scanRow->addWidget(scanButton);
    discover->body->addLayout(scanRow);
    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setFont(Inst::mono(10.5, 500));
    progressBar->setTextVisible(true);
    progressBar->hide();
    discover->body->addWidget(progressBar);
    scanLabel = makeNote(tr("Select an interface and click Scan"), "muted");
    scanLabel->setObjectName(QStringLiteral("scanLabel"));
    scanLabel->setWordWrap(false);
    scanLabel->setTextFormat(Qt::PlainText); // carries names heard on the network
    discover->body->addWidget(scanLabel);
    discoveredList = new QListWidget;
    discoveredList->setObjectName(QStringLiteral("discoveredList"));
    discoveredList->setFont(Inst::mono(12.5, 500));
    discoveredList->setMaximumHeight(100);
    discoveredList->setAccessibleName(tr("Discover Cameras on Network"));
    discover->body->addWidget(discoveredList);
    addDiscoveredButton = new QPushButton(tr("Add Selected Camera"));
    addDiscoveredButton->setObjectName(QStringLiteral("addDiscoveredButton"));
    Inst::style(addDiscoveredButton, Inst::Plain);
    addDiscoveredButton->setEnabled(false);
    discover->body->addWidget(addDiscoveredButton, 0, Qt::AlignLeft);
    content->addWidget(discover, 0);

    // Connected once the widgets are built, so that their initial values and states trigger no
    // handler.
    connect(addButton, &QPushButton::clicked, this, &CameraPanel::onAddCamera);
    connect(disconnectButton, &QPushButton::clicked, this, &CameraPanel::onDisconnectToggle);
    connect(removeButton, &QPushButton::clicked, this, &CameraPanel::onRemoveCamera);
    connect(refreshSelectedButton, &QPushButton::clicked, this, &CameraPanel::onRefreshSelected);
    connect(reconnectAllButton, &QPushButton::clicked, this, &CameraPanel::onRefreshAll);
    connect(scanButton, &QPushButton::clicked, this, &CameraPanel::onScanNetwork);
    connect(addDiscoveredButton, &QPushButton::clicked, this, &CameraPanel::onAddDiscovered);
    // The row is -1 when nothing is current, for example after the list has been cleared, and the
    // button is then disabled.
    connect(discoveredList, &QListWidget::currentRowChanged, this,
            [this](int row) { addDiscoveredButton->setEnabled(row >= 0); });
    // This signal also comes when the current cell moves to another column of the same row, so
    // onCurrentRowChanged can run again for the same camera.
    connect(table, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { onCurrentRowChanged(row); });
    // Emitted for every change to an item, also to its colour, font or flags and also from code.
    // That is why the panel sets `refreshing` around its own writes.
    connect(table, &QTableWidget::cellChanged, this, [this](int row, int) { onCameraEdited(row); });
}

void CameraPanel::populateNetworkInterfaces()
{
    interfaceCombo->clear();
    interfaceCombo->setFont(Inst::mono(interfaceCombo->font().pointSizeF(), QFont::Medium));
    // Every interface that is up and running, not loopback, with each of its IPv4 addresses.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = nic.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QStringList parts = address.toString().split(QLatin1Char('.'));
            for (QString& part : parts)
                part = part.rightJustified(3, QLatin1Char(' '));
            // The three texts are filled in by a single arg call, so a percent sign in an
            // interface name is not taken for a placeholder.
            const QString text = QStringLiteral("%1/%2 — %3")
                                     .arg(parts.join(QLatin1Char('.')), QString::number(entry.prefixLength()),
                                          nic.humanReadableName());
            // onScanNetwork reads the address and the prefix length from this data, in this order,
            // and never parses the padded text.
            interfaceCombo->addItem(text, QVariantList{address.toIPv4Address(), entry.prefixLength()});
        }
    }
    // The first entry stays selected.
}

// Rows are renumbered by each refill, so a camera is found by the id stored in its name item. An
// unknown id gives -1.
int CameraPanel::rowForCameraId(const QString& id) const
{
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, NameColumn);
        if (item && item->data(Qt::UserRole).toString() == id)
            return row;
    }
    return -1;
}

// Empty when no row is current, which callers treat as nothing to do.
QString CameraPanel::currentCameraId() const
{
    const int row = table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? table->item(row, NameColumn) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Rebuilds every row from the camera list and then makes the same camera current again. While
// `refreshing` is set, onCameraEdited ignores the writes and onCurrentRowChanged updates the
// buttons without emitting cameraActivated.
void CameraPanel::refreshCameraTable()
{
    refreshing = true;
    const QString remembered = currentCameraId();
    // Drops the old items and cell widgets so that each row starts empty. It also loses the
    // current row, so the id has to be read before this.
    table->setRowCount(0);
    const QList<Camera> cameras = manager->cameraList()->allCameras();
    table->setRowCount(int(cameras.size()));
    const Inst::Tokens& t = Inst::tokens();
    for (int row = 0; row < cameras.size(); ++row) {
        const Camera& camera = cameras.at(row);
        table->setItem(row, IndexColumn, new QTableWidgetItem(QString::number(camera.index)));
        auto* name = new QTableWidgetItem(camera.name);
        name->setFont(Inst::sans(12.5, 500));
        // The row's link to its camera: rowForCameraId, currentCameraId and onCameraEdited all
        // depend on it.
        name->setData(Qt::UserRole, camera.id);
        table->setItem(row, NameColumn, name);
        setIpCell(row, camera);
        const QList<QPair<int, QString>> fixed{{MacColumn, camera.mac},
                                               {ModelColumn, camera.model},
                                               {FirmwareColumn, camera.firmware}};
        for (const auto& cell : fixed) {
            auto* item = new QTableWidgetItem(orDash(cell.second));
            // These values are not the user's to change. Only the index, the name and, while the
            // camera is not connected, the address can be edited.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setForeground(t.sec);
            if (cell.first == ModelColumn)
                item->setFont(Inst::sans(12.5, 400));
            table->setItem(row, cell.first, item);
        }
        // The chip covers this item, which is still needed: it makes the cell read-only and
        // carries the accessible text that setRowStatus writes.
        auto* status = new QTableWidgetItem;
        status->setFlags(status->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, StatusColumn, status);
        table->setCellWidget(row, StatusColumn,
                             wrapInRow(new InstChip(QString(), InstChip::Neutral), Qt::AlignLeft | Qt::AlignVCenter));
        table->setCellWidget(row, DotColumn, wrapInRow(new InstDot(8), Qt::AlignCenter));
        // The dot's cell reads as the status the dot shows; it is not edited.
        auto* dotCell = new QTableWidgetItem;
        dotCell->setFlags(dotCell->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, DotColumn, dotCell);
        // Must follow the creation of both widgets and both items, since setRowStatus looks them
        // up in the cells and skips what it does not find.
        setRowStatus(row, CameraStatus(camera.status));
    }
    if (!remembered.isEmpty()) {
        // A camera that has left the list gives -1, and then no row becomes current.
        const int row = rowForCameraId(remembered);
        if (row >= 0)
            table->setCurrentCell(row, NameColumn);
    }
    refreshing = false;
    // Proposes an index for the next camera and replaces what stood in the box: with 1 and 4 in
    // use it becomes 5.
    indexSpin->setValue(std::max(1, nextIndex(cameras)));
}

// Used for a new row, where it creates the item, and for a status change, where it updates the
// existing one.
void CameraPanel::setIpCell(int row, const Camera& camera)
{
    // Only the panel writes here: callers hold `refreshing`.
    QTableWidgetItem* item = table->item(row, IpColumn);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, IpColumn, item);
    }
    if (item->text() != camera.ip)
        item->setText(camera.ip);
    // A connected camera's address is what it answers at: it is not edited in place.
    const bool connected = camera.status == Connected;
    // Only the editable bit changes and the item's other flags are kept. It comes back once the
    // camera is no longer connected.
    const Qt::ItemFlags flags = connected ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable;
    if (flags != item->flags())
        item->setFlags(flags);
    // An empty brush removes the item's own colour, so the view's normal text colour applies
    // again.
    item->setForeground(connected ? QBrush(Inst::tokens().sec) : QBrush());
}

// The values set before the switch are those of a disconnected camera, and they also serve any
// status without a case of its own.
void CameraPanel::setRowStatus(int row, CameraStatus status)
{
    const Inst::Tokens& t = Inst::tokens();
    QColor colour = t.mut;
    QString word = tr("Disconnected");
    InstChip::Tone tone = InstChip::Neutral;
    switch (status) {
    case Connecting:
        colour = t.amber;
        word = tr("Connecting…");
        tone = InstChip::Warn;
        break;
    case Connected:
        colour = t.led;
        word = tr("Connected");
        tone = InstChip::Go;
        break;
    case Error:
        colour = t.red;
        word = tr("Error");
        tone = InstChip::Bad;
        break;
    case NotACamera:
        colour = t.red;
        word = tr("Not a camera");
        tone = InstChip::Bad;
        break;
    case InvalidAddress:
        colour = t.red;
        word = tr("Invalid address");
        tone = InstChip::Bad;
        break;
    default: break;
    }
    // The dot and the chip show the same status and get the same word. The name is set only when
    // it differs, so a repeated status does not announce a name change again.
    if (auto* dot = cellContent<InstDot>(table, row, DotColumn)) {
        dot->setColor(colour);
        if (dot->accessibleName() != word)
            dot->setAccessibleName(word);
    }
    if (auto* chip = cellContent<InstChip>(table, row, StatusColumn)) {
        chip->setText(word.toUpper());
        chip->setTone(tone);
        if (chip->accessibleName() != word)
            chip->setAccessibleName(word);
    }
    // Both cells read as the status word, as written; the panel's own writes are no edits.
    const bool wasRefreshing = refreshing;
    refreshing = true;
    for (int column : {DotColumn, StatusColumn}) {
        if (QTableWidgetItem* item = table->item(row, column))
            item->setData(Qt::AccessibleTextRole, word);
    }
    // Put back to its former value, not to false: refreshCameraTable calls this in the middle of
    // its loop, and clearing the flag there would make the writes for the remaining rows look like
    // edits.
    refreshing = wasRefreshing;
}

void CameraPanel::onCameraListChanged()
{
    refreshCameraTable();
}

// Updates the camera's row in place, which keeps the selection and the other rows. An id that is
// missing from the table or from the list is ignored.
void CameraPanel::onCameraStatusChanged(QString id)
{
    const int row = rowForCameraId(id);
    const Camera* found = manager->cameraList()->camera(id);
    if (row < 0 || !found)
        return;
    // A copy, so the steps below do not depend on a pointer into the camera list staying valid.
    const Camera camera = *found;
    refreshing = true;
    setIpCell(row, camera);
    refreshing = false;
    setRowStatus(row, CameraStatus(camera.status));
    refreshing = true;
    const QList<QPair<int, QString>> cells{{MacColumn, camera.mac},
                                           {ModelColumn, camera.model},
                                           {FirmwareColumn, camera.firmware}};
    for (const auto& cell : cells) {
        // Only texts that differ are written. The comparison uses the dash form because that is
        // what an empty value looks like in the cell.
        QTableWidgetItem* item = table->item(row, cell.first);
        if (item && item->text() != orDash(cell.second))
            item->setText(orDash(cell.second));
    }
    refreshing = false;
    // The button describes the current row only, so a status change of another camera must not
    // alter its text.
    if (row == table->currentRow())
        updateDisconnectText(id);
}

// Runs for the user's choice, for setCurrentCamera and during refills. A row of -1 disables the
// three row buttons and ends here, since there is no name item to read.
void CameraPanel::onCurrentRowChanged(int row)
{
    const bool valid = row >= 0 && row < table->rowCount();
    removeButton->setEnabled(valid);
    refreshSelectedButton->setEnabled(valid);
    disconnectButton->setEnabled(valid);
    const QTableWidgetItem* name = valid ? table->item(row, NameColumn) : nullptr;
    if (!name)
        return;
    const QString id = name->data(Qt::UserRole).toString();
    updateDisconnectText(id);
    // A refill that restores the current row is not a new choice, so it is not announced.
    if (!refreshing)
        Q_EMIT cameraActivated(id);
}

void CameraPanel::updateDisconnectText(const QString& id)
{
    // The text follows the manual disconnect, not the connection status: a camera in the error
    // state that nobody disconnected still offers "Disconnect".
    disconnectButton->setText(manager->isManuallyDisconnected(id) ? tr("Connect") : tr("Disconnect"));
}

// An unknown id leaves the selection alone. If the name cell is already current Qt emits nothing,
// so answering cameraActivated with this call does not go round in circles.
void CameraPanel::setCurrentCamera(QString cameraId)
{
    const int row = rowForCameraId(cameraId);
    if (row >= 0)
        table->setCurrentCell(row, NameColumn);
}

// Colours are stored in the items and widgets when they are made, so a change of look needs a
// refill of the table and a new colour on the dimmed scan results.
void CameraPanel::applyLook()
{
    refreshCameraTable();
    for (int row = 0; row < discoveredList->count(); ++row)
        markIfNotACamera(discoveredList->item(row));
}

void CameraPanel::markIfNotACamera(QListWidgetItem* item)
{
    // Shown dimmed as well as disabled: the style sheet gives every item the same colour.
    if (!item->data(IsCameraRole).toBool())
        item->setForeground(Inst::tokens().mut);
}

void CameraPanel::refuseAddress(const QString& text)
{
    prompt(Prompt::notice(QMessageBox::Warning, tr("Invalid Address"),
                          tr("\"%1\" is not a camera address. Enter an IPv4 address such as 192.168.1.100, or a "
                             "camera name ending in \".local\".")
                              .arg(text)));
}

void CameraPanel::onAddCamera()
{
    const QString name = nameEdit->text().trimmed();
    const QString ip = ipEdit->text().trimmed();
    if (name.isEmpty() || ip.isEmpty())
        return;
    // Checked again because a validator lets unfinished text such as "192.168." stand in the
    // field, and the button can be clicked at that moment. After a refusal the fields keep their
    // text for correction.
    if (!HostAddress::isAcceptable(ip, HostAddress::Camera)) {
        refuseAddress(ip);
        return;
    }
    manager->addCamera(name, ip, indexSpin->value());
    nameEdit->clear();
    ipEdit->clear();
}

// One button serves both directions, and the manager's record of manual disconnects picks which.
// Connecting again is done through refreshCamera.
void CameraPanel::onDisconnectToggle()
{
    const QString id = currentCameraId();
    if (id.isEmpty())
        return;
    if (manager->isManuallyDisconnected(id)) {
        manager->refreshCamera(id);
        disconnectButton->setText(tr("Disconnect"));
    } else {
        manager->disconnectCamera(id);
        disconnectButton->setText(tr("Connect"));
    }
}

void CameraPanel::onRemoveCamera()
{
    const QString id = currentCameraId();
    if (id.isEmpty())
        return;
    manager->removeCamera(id);
    // The camera the window picks once this one is gone is no choice of the operator's: nothing
    // stays selected, so a second click (of a double click) removes nothing.
    table->setCurrentCell(-1, -1);
    // The current cell and the selection are separate in Qt. Setting the first to -1 disables the
    // row buttons through onCurrentRowChanged; this removes the highlight.
    table->clearSelection();
}

void CameraPanel::onRefreshSelected()
{
    const QString id = currentCameraId();
    if (!id.isEmpty())
        manager->refreshCamera(id);
}

void CameraPanel::onRefreshAll()
{
    manager->refreshAll();
}

// Reads index, name and address from the row whichever cell was edited, and hands all three to
// applyEdit. Blank names and addresses fall back to the saved ones.
void CameraPanel::onCameraEdited(int row)
{
    if (refreshing || row < 0 || row >= table->rowCount())
        return;
    const QTableWidgetItem* nameItem = table->item(row, NameColumn);
    if (!nameItem)
        return;
    // From here on the id stands for the camera, not the row number, because the table may be
    // refilled before the queued applyEdit runs.
    const QString id = nameItem->data(Qt::UserRole).toString();
    const Camera* camera = id.isEmpty() ? nullptr : manager->cameraList()->camera(id);
    if (!camera)
        return;

    int index = camera->index;
    if (const QTableWidgetItem* indexItem = table->item(row, IndexColumn)) {
        bool ok = false;
        // " 7 " gives 7. Text that is no number counts as 0, and the lower limit below raises it
        // to 1, as it does with -3.
        index = indexItem->text().trimmed().toInt(&ok, 10);
        if (!ok)
            index = 0;
    }
    index = std::max(index, 1);
    QString name = nameItem->text().trimmed();
    if (name.isEmpty())
        name = camera->name;
    QString ip = camera->ip;
    if (const QTableWidgetItem* ipItem = table->item(row, IpColumn)) {
        ip = ipItem->text().trimmed();
        if (ip.isEmpty())
            ip = camera->ip;
    }
    // Applied from the event loop, also an edit that changes nothing, whose refill shows the
    // saved values again: a refill must not happen inside the edited item's own change signal.
    QMetaObject::invokeMethod(
        this, [this, id, index, name, ip] { applyEdit(id, index, name, ip); }, Qt::QueuedConnection);
}

void CameraPanel::applyEdit(const QString& id, int index, const QString& name, const QString& ip)
{
    CameraList* list = manager->cameraList();
    // Looked up anew, since the camera may have been removed between the edit and this queued
    // call.
    const Camera* camera = list->camera(id);
    if (!camera)
        return;
    const QString oldIp = camera->ip;
    QString newIp = ip;
    // Only a changed address is checked, so a name or an index can be edited without the saved
    // address being tested again.
    if (newIp != oldIp) {
        if (camera->status == Connected) {
            newIp = oldIp; // it connected while the cell was being edited
        } else if (!HostAddress::isAcceptable(newIp, HostAddress::Camera)) {
            // The whole edit is dropped, including a new name or index. The refill comes before
            // the notice, so the table already shows the saved values while the message is open.
            refreshCameraTable();
            refuseAddress(newIp);
            return;
        }
    }
    // The refill restores the saved spelling: "07" typed over index 7 parses to 7, counts as no
    // change and is shown as 7 again.
    if (name == camera->name && newIp == oldIp && index == camera->index) {
        refreshCameraTable();
        return;
    }
    // The list keeps the old address here, and a new one is handed to relocateCamera after the
    // name and index have been saved. The `camera` pointer is not used past this call.
    list->updateCamera(id, name, oldIp, index);
    manager->saveConfig();
    if (newIp != oldIp)
        manager->relocateCamera(id, newIp);
}

// --- Discovery --------------------------------------------------------------------------------

namespace {

QString discoveredText(const QString& ip, const QString& host, const QString& product, const QString& version,
                       const QString& mac, bool isCamera)
{
    QString text = host.isEmpty() ? QStringLiteral("%1  —  %2 [%3]").arg(ip, product, version)
                                  : QStringLiteral("%1 (%2)  —  %3 [%4]").arg(host, ip, product, version);
    if (!mac.isEmpty())
        text += QStringLiteral("  ") + CameraPanel::tr("MAC: %1").arg(mac);
    if (!isCamera)
        text += QStringLiteral("  —  ") + CameraPanel::tr("not a camera");
    return text;
}

} // namespace

// The address identifies a device in the scan list. Null means it is not listed, and callers may
// delete the result directly: deleting null does nothing, and deleting an item takes it out of the
// list.
QListWidgetItem* CameraPanel::discoveredItem(const QString& ip) const
{
    for (int row = 0; row < discoveredList->count(); ++row) {
        QListWidgetItem* item = discoveredList->item(row);
        if (item->data(IpRole).toString() == ip)
            return item;
    }
    return nullptr;
}

void CameraPanel::addDiscovered(DiscoveredCamera cam)
{
    // A device whose address is already saved is not offered.
    if (manager->cameraList()->cameraByIp(cam.ip))
        return;
    auto* item = new QListWidgetItem(
        discoveredText(cam.ip, cam.hostname, cam.productName, cam.softwareVersion, QString(), cam.isCamera));
    // The parts are kept beside the finished text so that the line can be rebuilt when the MAC
    // arrives and onAddDiscovered does not have to parse it.
    item->setData(IpRole, cam.ip);
    item->setData(ProductRole, cam.productName);
    item->setData(HostRole, cam.hostname);
    item->setData(MacRole, QString());
    item->setData(IsCameraRole, cam.isCamera);
    item->setData(VersionRole, cam.softwareVersion);
    if (!cam.isCamera) {
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        item->setToolTip(
            plainTip(tr("This is a %1, not a camera — Kevra Control cannot control it.").arg(cam.productName)));
        // Has to come after IsCameraRole is set, because that is the value it reads.
        markIfNotACamera(item);
    }
    discoveredList->addItem(item);

    // Counted from the list on each find, so no separate counter can drift from what is shown:
    // three items with one that is not a camera give 2 cameras and 1 other.
    int cameras = 0;
    for (int row = 0; row < discoveredList->count(); ++row)
        cameras += discoveredList->item(row)->data(IsCameraRole).toBool() ? 1 : 0;
    const int others = discoveredList->count() - cameras;
    scanLabel->setText(
        others == 0 ? QStringLiteral("Found %1 camera(s)").arg(cameras)
                    : QStringLiteral("Found %1 camera(s), %2 other Blackmagic device(s)").arg(cameras).arg(others));

    // The MAC joins the item when the ARP table has answered; the GUI thread does not wait.
    if (manager->isOffline())
        return;
    const QString ip = cam.ip;
    ArpLookup::lookupMac(ip, this, [this, ip](const QString& mac) {
        // The item is searched for again because it may have been cleared by a new scan or deleted
        // by addOrRelink since the lookup began. An empty answer changes nothing, and a MAC that
        // is already known is kept.
        QListWidgetItem* offered = discoveredItem(ip);
        if (mac.isEmpty() || !offered || !offered->data(MacRole).toString().isEmpty())
            return;
        offered->setData(MacRole, mac);
        offered->setText(discoveredText(ip, offered->data(HostRole).toString(), offered->data(ProductRole).toString(),
                                        offered->data(VersionRole).toString(), mac,
                                        offered->data(IsCameraRole).toBool()));
    });
}

void CameraPanel::onAddDiscovered()
{
    const QListWidgetItem* item = discoveredList->currentItem();
    if (!item)
        return;
    // Only texts are kept from here on: the item may be gone by the time the MAC is known.
    const QString ip = item->data(IpRole).toString();
    const QString product = item->data(ProductRole).toString();
    const QString host = item->data(HostRole).toString();
    const QVariant isCamera = item->data(IsCameraRole);
    // Refuses an item marked as not a camera, even if it became the current one while disabled. An
    // item without the mark would pass.
    if (isCamera.isValid() && !isCamera.toBool()) {
        prompt(Prompt::notice(
            QMessageBox::Information, tr("Not a Camera"),
            tr("%1 at %2 is not a camera. Kevra Control can only control Blackmagic cameras.").arg(product, ip)));
        return;
    }
    const QString mac = item->data(MacRole).toString();
    // With a known MAC there is nothing to wait for, and an offline window makes no lookup, so an
    // empty MAC may be passed on.
    if (!mac.isEmpty() || manager->isOffline()) {
        addOrRelink(ip, product, host, mac);
        return;
    }
    if (m_adding.contains(ip))
        return; // already waiting for this device's MAC
    // Marks the address as waiting, so that a second click during the lookup does not start
    // another one and add the device twice.
    m_adding.insert(ip);
    ArpLookup::lookupMac(ip, this, [this, ip, product, host](const QString& found) {
        // Removed whatever the answer, also for an empty MAC; otherwise the device could not be
        // added again later.
        m_adding.remove(ip);
        addOrRelink(ip, product, host, found);
    });
}

// Ends in one of three ways: a saved camera with this MAC is moved to the new address, a device
// whose address is already saved is only taken off the scan list, and anything else is added as a
// new camera.
void CameraPanel::addOrRelink(const QString& ip, const QString& product, const QString& host, const QString& mac)
{
    CameraList* list = manager->cameraList();
    // An empty MAC is not looked up, because saved cameras can lack one too and must not be
    // mistaken for this device.
    if (const Camera* saved = mac.isEmpty() ? nullptr : list->cameraByMac(mac)) {
        // Copied before relocateCamera runs, so the message below does not depend on the pointer
        // still being valid after the list has changed.
        const QString id = saved->id;
        const QString name = saved->name;
        const int index = saved->index;
        if (saved->ip != ip)
            manager->relocateCamera(id, ip);
        delete discoveredItem(ip);
        prompt(Prompt::notice(QMessageBox::Information, tr("Camera Relinked"),
                              QStringLiteral("This camera (MAC %1) is already saved as \"%2\" in slot %3.\n\n"
                                             "IP updated to %4 and reconnecting.")
                                  .arg(mac, name, QString::number(index), ip)));
        return;
    }
    // Saved meanwhile (while its MAC was looked up): it is not added twice.
    if (list->cameraByIp(ip)) {
        delete discoveredItem(ip);
        return;
    }
    const int index = std::max(1, nextIndex(list->allCameras()));
    // A host name becomes a readable one: "studio-cam-2.local" turns into "studio cam 2". Without
    // a host the product name is used, and without either the name is made from the index, such as
    // "Cam 4".
    QString name = host;
    name.remove(QStringLiteral(".local"));
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    if (host.isEmpty())
        name = product;
    if (name.isEmpty())
        name = tr("Cam %1").arg(index);
    // The address and the name are strings of their own, not references into the item, so they
    // outlive it.
    delete discoveredItem(ip);
    manager->addCamera(name, ip, index);
}

// The same button starts and stops a scan. Stopping only tells the scanner; the button and the
// progress bar are put back in onScanFinished.
void CameraPanel::onScanNetwork()
{
    if (scanner->isScanning()) {
        scanner->stop();
        return;
    }
    // An offline window touches no network.
    if (manager->isOffline())
        return;
    // An empty box gives an empty list, so a machine without a usable interface starts nothing.
    const QVariantList entry = interfaceCombo->currentData().toList();
    if (interfaceCombo->currentIndex() < 0 || entry.size() != 2)
        return;
    // Also disables the add button if an item was current. MAC answers still on their way for the
    // old items find nothing to update.
    discoveredList->clear();
    progressBar->setValue(0);
    progressBar->show();
    scanButton->setText(tr("Stop Scan"));
    scanButton->setAccessibleName(QString()); // named by its text, as written from now on
    scanLabel->setText(tr("Scanning via mDNS + HTTP probe..."));
    // Started last, so that a scan which reports or ends at once is not overwritten by the texts
    // set above. The two values are the address and the prefix length stored by
    // populateNetworkInterfaces.
    scanner->scanInterface(QHostAddress(entry.at(0).toUInt()), entry.at(1).toInt());
}

void CameraPanel::onScanFinished()
{
    scanButton->setText(tr("Scan Network"));
    scanButton->setEnabled(true);
    progressBar->hide();
    // An empty list can also mean that every device found is already saved, since addDiscovered
    // leaves those out.
    if (discoveredList->count() == 0) {
        scanLabel->setText(tr("No cameras found"));
        return;
    }
    // Only real cameras are counted, so a list that holds nothing but other devices reports 0.
    int cameras = 0;
    for (int row = 0; row < discoveredList->count(); ++row)
        cameras += discoveredList->item(row)->data(IsCameraRole).toBool() ? 1 : 0;
    scanLabel->setText(tr("Scan complete — found %1 camera(s)").arg(cameras));
}
