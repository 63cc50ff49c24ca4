// The result list's model; see TpzResultModel.h for why reports are coalesced.

#include "ui/TpzResultModel.h"

#include "batch/pzBatch.h"
#include "platform/FileNames.h"
#include "ui/TpzImages.h"

#include <QBrush>
#include <QColor>
#include <QRegularExpression>
#include <algorithm>

// Constructs the model with a single-shot publication timer and the three status images, which
// Row::Status indexes.
TpzResultModel::TpzResultModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Single-shot and started only by Wake, so every report arriving in one wait rides on a single
    // Publish.
    FTimer.setSingleShot(true);
    FTimer.setInterval(PublishInterval);
    connect(&FTimer, &QTimer::timeout, this, &TpzResultModel::Publish);
    for (int i = 0; i < 3; ++i) {
        FIcons[i] = TpzImages::Icon(i);
    }
}

QString TpzResultModel::StatusWord(int32_t status)
{
    switch (status) {
    case StatusSuccess:
        return QStringLiteral("Success");
    case StatusFailure:
        return QStringLiteral("Failure");
    // Every other status, StatusRunning among them, exports as "Running".
    default:
        return QStringLiteral("Running");
    }
}

QString TpzResultModel::FirstLine(const QString& text)
{
    // Either CR or LF ends the first line, so "a\r\nb" gives "a"; a text with neither comes back
    // whole.
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end);
}

void TpzResultModel::Reset(const void* batch)
{
    {
        // Under the lock, so a Post racing with the reset either lands before the clear or is
        // compared against the new batch and dropped.
        const std::lock_guard guard(FPendingLock);
        FBatch = batch;
        FPending.clear();
    }
    // Stops the wait started for the old batch's reports.
    FTimer.stop();
    beginResetModel();
    FRows.clear();
    endResetModel();
}

void TpzResultModel::PostListed(const void* batch, int32_t index, const QString& fileName)
{
    // Done is false, so apply only sets the file name and leaves status, result and notice as they
    // are.
    Post(batch, Update{index, false, StatusRunning, fileName, QString(), QString()});
}

void TpzResultModel::PostDone(const void* batch, int32_t index, int32_t status,
                              const QString& fileName, const QString& result, const QString& notice)
{
    Post(batch, Update{index, true, status, fileName, result, notice});
}

void TpzResultModel::Post(const void* batch, Update update)
{
    // A negative index addresses no row, so it is dropped before the lock is taken.
    if (update.Index < 0) {
        return;
    }
    const std::lock_guard guard(FPendingLock);
    if (batch != FBatch) {
        return; // a batch the list has left behind (a new list was made during a run)
    }
    FPending.push_back(std::move(update));
    if (!FWakePosted) {
        // One queued call per publication, however many items arrive meanwhile.
        FWakePosted = true;
        // Queued, so Wake runs on the model's thread even when Post is called from a worker;
        // FWakePosted stays true until Publish takes the pending list.
        QMetaObject::invokeMethod(this, "Wake", Qt::QueuedConnection);
    }
}

void TpzResultModel::Wake()
{
    // An active timer is not restarted, so the first report since the last publication is shown
    // within PublishInterval however many follow.
    if (!FTimer.isActive()) {
        FTimer.start();
    }
}

void TpzResultModel::Publish()
{
    std::vector<Update> updates;
    {
        const std::lock_guard guard(FPendingLock);
        // The swap empties FPending for the posting threads while the rows are updated outside the
        // lock; clearing FWakePosted lets the next Post queue a new Wake.
        updates.swap(FPending);
        FWakePosted = false;
    }
    // Publish may be called directly, so the timer is stopped to spare an empty second pass.
    FTimer.stop();
    if (updates.empty()) {
        return;
    }
    const int oldCount = Count();
    // last becomes the highest row needed: with 10 rows and reports for rows 3 and 14, last is 14,
    // so rows 10 to 14 are inserted.
    int last = oldCount - 1;
    for (const Update& u : updates) {
        last = std::max(last, static_cast<int>(u.Index));
    }
    auto apply = [this](const Update& u) {
        Row& row = FRows[static_cast<size_t>(u.Index)];
        // An empty name keeps the one set already, so a report without a name does not blank the
        // listed one.
        if (!u.FileName.isEmpty()) {
            row.FileName = u.FileName;
        }
        if (u.Done) {
            row.Status = u.Status;
            row.Result = u.Result;
            row.Notice = u.Notice;
            row.Done = true;
        }
    };
    // Reports for rows that exist are applied first and their span collected for one dataChanged;
    // oldCount and -1 as start values mean no change.
    int firstChanged = oldCount;
    int lastChanged = -1;
    for (const Update& u : updates) {
        if (u.Index < oldCount) {
            apply(u);
            firstChanged = std::min(firstChanged, static_cast<int>(u.Index));
            lastChanged = std::max(lastChanged, static_cast<int>(u.Index));
        }
    }
    if (last >= oldCount) {
        beginInsertRows(QModelIndex(), oldCount, last);
        // Rows between the old end and last that no report names stay default (status 0, no name)
        // until their own report comes; all new rows go in with one insertion.
        FRows.resize(static_cast<size_t>(last) + 1);
        for (const Update& u : updates) {
            if (u.Index >= oldCount) {
                apply(u);
            }
        }
        endInsertRows();
    }
    if (lastChanged >= 0) {
        // One signal spans every column of the changed rows, unchanged rows between them included.
        emit dataChanged(index(firstChanged, 0), index(lastChanged, ColumnCount - 1));
    }
}

QStringList TpzResultModel::ExportLines() const
{
    QStringList lines;
    lines.reserve(Count());
    for (const Row& row : FRows) {
        lines.append(platform::LogText(
            QStringLiteral("[%1] => %2 => %3")
                .arg(StatusWord(row.Status), row.FileName, FirstLine(row.Result))));
        if (!row.Notice.isEmpty()) {
            // As the console's log has it: on a line of its own after the item's.
            lines.append(platform::LogText(
                QStringLiteral("Notice => %1 => %2").arg(row.FileName, row.Notice)));
        }
    }
    return lines;
}

int TpzResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TpzResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TpzResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const Row& row = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == FileColumn) {
            return row.FileName;
        }
        if (index.column() == ResultColumn) {
            return FirstLine(row.Result);
        }
        return {};
    case Qt::DecorationRole:
        // The range test keeps any other status from indexing FIcons.
        if (index.column() == StatusColumn && row.Status >= 0 && row.Status < 3) {
            return FIcons[row.Status];
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == ResultColumn && !(row.Result.isEmpty() && row.Notice.isEmpty())) {
            // the whole message, lines the list leaves out included, and the notice
            return row.Notice.isEmpty() ? row.Result : row.Result + u'\n' + row.Notice;
        }
        return {};
    case Qt::ForegroundRole:
        // On a failed row the name and result are drawn in dark red; the status column shows only
        // its image.
        if (row.Status == StatusFailure && index.column() != StatusColumn) {
            return QBrush(QColor(0xb0, 0x10, 0x10));
        }
        return {};
    default:
        return {};
    }
}

QVariant TpzResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case StatusColumn:
        return QStringLiteral("@");
    case FileColumn:
        return QStringLiteral("File Name");
    case ResultColumn:
        return QStringLiteral("Result");
    default:
        return {};
    }
}
