/*
 * Lists the presets stored on the current camera and lets the operator recall, save, overwrite and
 * delete them. Answers arrive as signals carrying host and endpoint, and are matched against the
 * current camera's address before they touch the view. The list and the active preset are two
 * separate requests whose answers may come in either order, so both handlers end in markActive().
 * After a successful write the list is read again from the camera, not edited locally. A preset is
 * identified by its file name, kept in each item's Qt::UserRole; the visible text is only derived
 * from it.
 */
#include "app/panels/presetpanel.h"

#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/presets/presetengine.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString Suffix = QStringLiteral(".cset");
// Added to the visible text only. Requests and comparisons use the file name in Qt::UserRole, so
// the mark never reaches the camera.
const QString ActiveMark = QStringLiteral("  ◀");

// Only letters, digits and "-._~" stay as they are.
QString encoded(const QString& fileName)
{
    // Encoding keeps the name within one path segment: "My Look.cset" becomes
    // "presets/My%20Look.cset", and a slash in a name becomes %2F.
    return QStringLiteral("presets/") + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

} // namespace

PresetPanel::PresetPanel(CameraManager* cameraManager, QWidget* parent) : QWidget(parent), manager(cameraManager)
{
    // The questions of onSave(), onOverwrite() and onDelete() all go through this callable, so
    // replacing it replaces the dialog for all three.
    prompt = [this](const Prompt& asked) { return Prompt::show(asked, this); };
    setupUi();
    CameraApi* api = manager->api();
    connect(api, &CameraApi::getFinished, this, &PresetPanel::onGetFinished);
    connect(api, &CameraApi::putFinished, this, [this](const QString& host, const QString& endpoint, bool success) {
        onPutFinished(host, endpoint, success);
    });
    connect(manager, &CameraManager::cameraStatusChanged, this, &PresetPanel::onCameraStatusChanged);
    connect(manager, &CameraManager::cameraListChanged, this, &PresetPanel::onCameraListChanged);
}

QString PresetPanel::presetFileName(const QString& name) const
{
    // "Look" becomes "Look.cset", while "Look.CSET" stays as typed, so the suffix is never
    // doubled.
    return name.endsWith(Suffix, Qt::CaseInsensitive) ? name : name + Suffix;
}

QString PresetPanel::displayName(const QString& fileName) const
{
    // Cuts the suffix in any case: "Look.cset" has 9 characters, less 5 leaves "Look". A name
    // without it is shown whole.
    return fileName.endsWith(Suffix, Qt::CaseInsensitive) ? fileName.left(fileName.size() - Suffix.size()) : fileName;
}

void PresetPanel::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* presets = new InstSection(tr("Presets"), this);
    m_presetsSection = presets;
    recallButton = new QPushButton(tr("Recall"));
    updateButton = new QPushButton(tr("Update"));
    deleteButton = new QPushButton(tr("Delete"));
    refreshButton = new QPushButton(tr("Refresh"));
    recallButton->setObjectName(QStringLiteral("recallButton"));
    updateButton->setObjectName(QStringLiteral("updateButton"));
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    recallButton->setToolTip(tr("Load the selected preset on the camera"));
    updateButton->setToolTip(tr("Overwrite the selected preset with current camera settings"));
    deleteButton->setToolTip(tr("Delete the selected preset"));
    refreshButton->setToolTip(tr("Refresh the preset list from the camera"));
    for (QPushButton* button : {recallButton, updateButton, deleteButton, refreshButton}) {
        Inst::style(button, Inst::Plain);
        presets->addHeaderWidget(button);
    }
    activeLabel = new QLabel(tr("Active: —"));
    activeLabel->setObjectName(QStringLiteral("activeLabel"));
    activeLabel->setTextFormat(Qt::PlainText); // preset names come from the camera
    activeLabel->setFont(Inst::sans(12.5, 600));
    activeLabel->setProperty("tone", QStringLiteral("info"));
    presets->body->addWidget(activeLabel);
    presetList = new QListWidget;
    presetList->setObjectName(QStringLiteral("presetList"));
    presetList->setFont(Inst::sans(13, 500));
    presetList->setAccessibleName(tr("Presets"));
    presets->body->addWidget(presetList, 1);
    // Stretch 1 here against 0 for the save section gives the spare height to the list.
    layout->addWidget(presets, 1);

    auto* save = new InstSection(tr("Save New Preset"), this);
    m_saveSection = save;
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    nameEdit = new QLineEdit;
    nameEdit->setObjectName(QStringLiteral("presetNameEdit"));
    nameEdit->setPlaceholderText(tr("New preset name..."));
    saveButton = new QPushButton(tr("Save"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setToolTip(tr("Save current camera settings as a new preset"));
    Inst::style(saveButton, Inst::Plain);
    row->addWidget(Inst::caption(tr("Name").toUpper(), nullptr, nameEdit));
    nameEdit->setAccessibleName(tr("Name"));
    row->addWidget(nameEdit, 1);
    row->addWidget(saveButton);
    save->body->addLayout(row);
    layout->addWidget(save, 0);

    layout->addWidget(makeNote(tr("Presets are saved and recalled directly on the camera. They include: exposure "
                                  "(ISO/gain, shutter, white balance, tint, ND filter), audio (input, gain, phantom "
                                  "power, padding, low cut), color correction (lift, gamma, gain, offset, contrast, "
                                  "saturation, hue), lens (iris, focus), and transport settings."),
                               "muted"));

    connect(recallButton, &QPushButton::clicked, this, &PresetPanel::onRecall);
    connect(updateButton, &QPushButton::clicked, this, &PresetPanel::onOverwrite);
    connect(deleteButton, &QPushButton::clicked, this, &PresetPanel::onDelete);
    connect(refreshButton, &QPushButton::clicked, this, &PresetPanel::onRefresh);
    connect(saveButton, &QPushButton::clicked, this, &PresetPanel::onSave);
    // onRecall() takes no item and works on the current one, which the double-clicked row has
    // become by then.
    connect(presetList, &QListWidget::itemDoubleClicked, this, &PresetPanel::onRecall);
    connect(presetList, &QListWidget::currentItemChanged, this, &PresetPanel::onPresetSelectionChanged);
    connect(nameEdit, &QLineEdit::returnPressed, this, &PresetPanel::onSave);
    // Comes last because it touches the list, both sections and every button made above.
    updateButtonStates();
}

void PresetPanel::updateButtonStates()
{
    // Without a camera, or with one disconnected by hand, there is nothing to list or save to.
    const bool hasCamera = hasUsableCamera();
    // A disabled section keeps the widgets inside it disabled whatever their own flag says. That
    // is why Refresh and Save can simply be set to enabled below.
    m_presetsSection->setEnabled(hasCamera);
    m_saveSection->setEnabled(hasCamera);
    const bool selected = presetList->currentItem() != nullptr;
    recallButton->setEnabled(selected);
    updateButton->setEnabled(selected);
    deleteButton->setEnabled(selected);
    refreshButton->setEnabled(true);
    saveButton->setEnabled(true);
}

void PresetPanel::onPresetSelectionChanged()
{
    updateButtonStates();
}

QString PresetPanel::currentIp() const
{
    const Camera* camera = cameraId.isEmpty() ? nullptr : manager->cameraList()->camera(cameraId);
    // An empty address stands for both no camera and an id no longer in the list; callers test for
    // that instead of a null pointer.
    return camera ? camera->ip : QString();
}

bool PresetPanel::hasUsableCamera() const
{
    return !currentIp().isEmpty() && !manager->isManuallyDisconnected(cameraId);
}

void PresetPanel::setCurrentCamera(const QString& id)
{
    // The id is set first, because updateButtonStates() and the answer handlers work from it. Late
    // answers from the previous camera's address are then dropped, so they cannot fill the emptied
    // list.
    cameraId = id;
    activePreset.clear();
    activeLabel->setText(tr("Active: —"));
    presetList->clear();
    updateButtonStates();
    refreshPresets(id);
}

void PresetPanel::refreshPresets(const QString& id)
{
    const Camera* camera = id.isEmpty() ? nullptr : manager->cameraList()->camera(id);
    // Callers may pass any id: an empty or unknown one, or a camera marked as disconnected, sends
    // nothing.
    if (!camera || camera->disconnected)
        return;
    const QString ip = camera->ip;
    manager->api()->get(ip, QStringLiteral("presets"));
    manager->api()->get(ip, QStringLiteral("presets/active"));
}

void PresetPanel::onRefresh()
{
    refreshPresets(cameraId);
}

void PresetPanel::markActive()
{
    // Every row is rewritten, not just the active one, so the row that was active before loses its
    // bold font and mark. The comparison is exact, case included.
    for (int row = 0; row < presetList->count(); ++row) {
        QListWidgetItem* item = presetList->item(row);
        const QString fileName = item->data(Qt::UserRole).toString();
        const bool active = !activePreset.isEmpty() && fileName == activePreset;
        // The list's own font unless the item has one.
        QFont font = item->data(Qt::FontRole).isValid() ? item->font() : presetList->font();
        font.setWeight(active ? QFont::Bold : QFont::Normal);
        item->setFont(font);
        item->setText(active ? displayName(fileName) + ActiveMark : displayName(fileName));
    }
}

void PresetPanel::onGetFinished(const QString& host, const QString& endpoint, const QJsonObject& object)
{
    const QString ip = currentIp();
    // An empty object is ignored as well, so the list already shown stays as it was.
    if (ip.isEmpty() || ip != host || object.isEmpty())
        return;
    if (endpoint == QLatin1String("presets/active")) {
        // A preset that isOwnPreset() recognises is shown as "(none)". Such names are also left
        // out of the list below, so no row gets marked for them.
        activePreset = object.value(QStringLiteral("preset")).toString();
        if (activePreset.isEmpty() || activePreset == QLatin1String("default")
            || PresetEngine::isOwnPreset(activePreset))
            activeLabel->setText(tr("Active: (none)"));
        else
            activeLabel->setText(tr("Active: %1").arg(displayName(activePreset)));
        markActive();
        return;
    }
    if (endpoint != QLatin1String("presets"))
        return;
    const QListWidgetItem* current = presetList->currentItem();
    // The file name is copied before the rebuild, because clear() deletes the items and current
    // would then point at nothing valid.
    const QString remembered = current ? current->data(Qt::UserRole).toString() : QString();
    {
        // The rebuild is one change to whoever follows the selection.
        const QSignalBlocker blocker(presetList);
        presetList->clear();
        const QJsonArray names = object.value(QStringLiteral("presets")).toArray();
        for (const QJsonValue& value : names) {
            const QString fileName = value.toString();
            // An entry that is not a string reads as empty and is skipped here too.
            if (fileName.isEmpty() || PresetEngine::isOwnPreset(fileName))
                continue;
            auto* item = new QListWidgetItem(displayName(fileName));
            item->setData(Qt::UserRole, fileName);
            presetList->addItem(item);
        }
        // The new items start out unmarked, so the mark is set again from activePreset, which may
        // have arrived before this list.
        markActive();
        // Selects the same file again, even if its row has moved. One that is gone from the camera
        // is not reselected.
        if (!remembered.isEmpty()) {
            for (int row = 0; row < presetList->count(); ++row) {
                if (presetList->item(row)->data(Qt::UserRole).toString() == remembered) {
                    presetList->setCurrentRow(row);
                    break;
                }
            }
        }
    }
    // The blocker also kept onPresetSelectionChanged() from running, so the buttons must be
    // brought in line with the new selection here.
    updateButtonStates();
}

void PresetPanel::onPutFinished(const QString& host, const QString& endpoint, bool success)
{
    // Done before the check for the current camera, so a save that ends after a switch to another
    // camera is still settled. The field is cleared only if it still holds the saved name: "Look"
    // edited to "Look 2" in the meantime stays.
    if (!m_saving.endpoint.isEmpty() && host == m_saving.ip && endpoint == m_saving.endpoint) {
        // After a failure the name stays for another try; the log panel tells why.
        if (success && nameEdit->text().trimmed() == m_saving.name)
            nameEdit->clear();
        m_saving = {};
    }
    const QString ip = currentIp();
    if (ip.isEmpty() || ip != host || !success || !endpoint.startsWith(QLatin1String("presets")))
        return;
    // cameraId is read when the timer fires, so after a switch the camera then shown is read, not
    // the one written to. With the panel as context, the call is dropped if the panel is destroyed
    // first.
    QTimer::singleShot(timing.afterWriteMs, this, [this] { refreshPresets(cameraId); });
}

void PresetPanel::onCameraListChanged()
{
    // The window keeps a removed camera on the tabs when no camera is left to show.
    if (!cameraId.isEmpty() && !manager->cameraList()->camera(cameraId))
        setCurrentCamera(QString());
}

void PresetPanel::onCameraStatusChanged(const QString& id)
{
    if (id.isEmpty() || id != cameraId)
        return;
    const Camera* camera = manager->cameraList()->camera(id);
    if (camera && camera->disconnected) {
        // Shown as for no camera until the operator connects it again.
        activePreset.clear();
        activeLabel->setText(tr("Active: —"));
        presetList->clear();
    }
    // Runs before the return below, since losing the connection by hand must disable the sections
    // as much as a new connection must enable them.
    updateButtonStates();
    if (!camera || camera->status != Connected)
        return;
    QTimer::singleShot(timing.afterConnectMs, this, [this] { refreshPresets(cameraId); });
}

// Without a camera or a current row the outputs are left untouched. An item with an empty file
// name fills them but still gives false, so callers must use them only after true.
bool PresetPanel::selectedPreset(QString* fileName, QString* shownName) const
{
    const QListWidgetItem* item = presetList->currentItem();
    if (cameraId.isEmpty() || !item)
        return false;
    *fileName = item->data(Qt::UserRole).toString();
    *shownName = displayName(*fileName);
    return !fileName->isEmpty();
}

void PresetPanel::onRecall()
{
    QString fileName;
    QString shown;
    if (!selectedPreset(&fileName, &shown))
        return;
    // The name travels in the JSON body, so it goes unencoded and with its suffix, unlike the
    // names in the paths of the other requests. Recall asks no question first.
    manager->sendCommand(cameraId, QStringLiteral("presets/active"), QJsonObject{{QStringLiteral("preset"), fileName}});
}

void PresetPanel::onSave()
{
    if (cameraId.isEmpty())
        return;
    const QString name = nameEdit->text().trimmed();
    if (name.isEmpty())
        return;
    if (!hasUsableCamera())
        return;
    QString ip = currentIp();
    const QString fileName = presetFileName(name);
    const QString listed = listedName(fileName);
    if (!listed.isEmpty()) {
        // Other events can run while the question is open and may change cameraId. The copy keeps
        // the save on the camera that was asked about, and its address is read again afterwards.
        const QString id = cameraId;
        if (prompt(Prompt::question(tr("Overwrite Preset"),
                                    tr("Overwrite \"%1\" with current camera settings?").arg(listed)))
            != QMessageBox::Yes)
            return;
        const Camera* camera = manager->cameraList()->camera(id);
        if (!camera || camera->disconnected)
            return;
        ip = camera->ip;
    }
    // Noted before the request goes out, so onPutFinished() can recognise the answer. The endpoint
    // is kept in its encoded form because it is compared with the one in the answer.
    m_saving = {ip, encoded(fileName), name};
    manager->api()->putBinary(ip, m_saving.endpoint);
}

QString PresetPanel::listedName(const QString& fileName) const
{
    // Compared as a camera that ignores case would: asking once too often loses nothing.
    for (int row = 0; row < presetList->count(); ++row) {
        const QString listed = presetList->item(row)->data(Qt::UserRole).toString();
        // Returns the spelling in the list: "look.cset" finds "Look.cset" and gives "Look", so the
        // question names the preset as the operator sees it. An empty result means no such preset
        // is listed.
        if (listed.compare(fileName, Qt::CaseInsensitive) == 0)
            return displayName(listed);
    }
    return QString();
}

void PresetPanel::onOverwrite()
{
    QString fileName;
    QString shown;
    if (!selectedPreset(&fileName, &shown) || !hasUsableCamera())
        return;
    // File name and camera id are both copies taken before the question, so a rebuilt list or a
    // changed selection cannot redirect the write. m_saving is not set here, so overwriting does
    // not by itself clear a name being typed for a new preset.
    const QString id = cameraId;
    if (prompt(
            Prompt::question(tr("Overwrite Preset"), tr("Overwrite \"%1\" with current camera settings?").arg(shown)))
        != QMessageBox::Yes)
        return;
    // The camera may have gone, or been disconnected, while the question was open.
    const Camera* camera = manager->cameraList()->camera(id);
    if (camera && !camera->disconnected)
        manager->api()->putBinary(camera->ip, encoded(fileName));
}

void PresetPanel::onDelete()
{
    QString fileName;
    QString shown;
    if (!selectedPreset(&fileName, &shown) || !hasUsableCamera())
        return;
    // As in onOverwrite(), the answer applies to the preset and camera named in the question, even
    // if another is current by then. A camera removed or disconnected meanwhile gets no request.
    const QString id = cameraId;
    if (prompt(Prompt::question(tr("Delete Preset"), tr("Delete preset \"%1\"? This cannot be undone.").arg(shown)))
        != QMessageBox::Yes)
        return;
    const Camera* camera = manager->cameraList()->camera(id);
    if (camera && !camera->disconnected)
        manager->api()->del(camera->ip, encoded(fileName));
}
