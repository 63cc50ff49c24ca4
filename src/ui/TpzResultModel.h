#pragma once

// The result list's rows: one per work item of the current batch, row i for item i. The batch
// thread and the worker threads report items here from their own threads; the reports wait in
// a pending list that the UI thread publishes at most every PublishInterval milliseconds, so a
// search that lists 100,000 files costs the window a few large updates instead of one queued
// call and one view update per file.
//
// The rows are the model's own copies: the view never reads a TpzNode, which a worker may be
// writing at that moment.

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <mutex>
#include <vector>

class TpzResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { StatusColumn, FileColumn, ResultColumn, ColumnCount };
    static constexpr int PublishInterval = 50; // milliseconds

    struct Row {
        int32_t Status = 0; // the item's Status, also the index of its image
        QString FileName;
        QString Result;    // the whole ResultText; the list shows its first line
        QString Notice;    // what the conversion left undone (formulas not calculated)
        bool Done = false; // a worker has reported the item
    };

    explicit TpzResultModel(QObject* parent = nullptr);

    // UI thread: drops every row and every pending report and takes batch as the one whose
    // reports count. Reports of any other batch are ignored from now on.
    void Reset(const void* batch);
    // Any thread: item index of batch was listed.
    void PostListed(const void* batch, int32_t index, const QString& fileName);
    // Any thread: item index of batch was processed.
    void PostDone(const void* batch, int32_t index, int32_t status, const QString& fileName,
                  const QString& result, const QString& notice = {});
    // UI thread: applies the pending reports now (the timer does it otherwise).
    void Publish();

    int Count() const { return static_cast<int>(FRows.size()); }
    const Row& At(int row) const { return FRows[static_cast<size_t>(row)]; }
    // The list as exported: "[status word] => file name => first line of the result".
    QStringList ExportLines() const;

    static QString StatusWord(int32_t status);
    static QString FirstLine(const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Update {
        int32_t Index;
        bool Done;
        int32_t Status;
        QString FileName;
        QString Result;
        QString Notice;
    };
    void Post(const void* batch, Update update);
    Q_INVOKABLE void Wake();

    std::vector<Row> FRows;
    QTimer FTimer;
    QIcon FIcons[3];

    std::mutex FPendingLock; // guards the members below
    const void* FBatch = nullptr;
    std::vector<Update> FPending;
    bool FWakePosted = false;
};
