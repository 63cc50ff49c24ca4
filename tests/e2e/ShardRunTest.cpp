// Shards of one job as a scheduler runs them: four copies of the program with one project and
// Shard=0/4 ... 3/4, over a tree of 1,000 workbooks, first one after another and then all at
// once. Together they must convert every listed file exactly once, their logs must add up to
// the whole listing, and no target may be written twice.

#include "ProgramCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

const QString Book = QStringLiteral(TABULIX_SOURCE_DIR "/tests/convert/fixtures/sheets.xlsx");
constexpr int Files = 1000;
constexpr int Shards = 4;

class ShardRun : public ProgramCopy {
protected:
    QString In() const { return exe.Path("in/"); }

    // 1,000 copies of one workbook in 10 x 10 folders, some with names beyond ASCII.
    void SetUp() override
    {
        ProgramCopy::SetUp();
        for (int k = 0; k < Files; ++k) {
            const QString folder = In() + QStringLiteral("d%1/e%2/").arg(k / 100).arg(k / 10 % 10);
            const QString name = k % 50 == 0 ? QStringLiteral("r\u00e9sum\u00e9 %1.xlsx").arg(k)
                                             : QStringLiteral("book%1.xlsx").arg(k);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QFile::copy(Book, folder + name)) << name.toStdString();
            listing.insert(folder + name);
        }
    }

    QString Project(const QString& out, const QString& shard) const
    {
        return QStringLiteral("-P:Source=%1*.xls?,Subdir=1,Target=%2,PureConsole=1,"
                              "LogFile=%2logs/run.log,IsOverwrite=False,ThreadsCount=2,Shard=%3")
            .arg(In(), out, shard);
    }

    // Starts one copy of the program for a shard; extra holds the scheduler's variables.
    std::unique_ptr<QProcess> Start(const QString& out, const QString& shard,
                                    const std::map<QString, QString>& extra = {})
    {
        EXPECT_TRUE(QDir().mkpath(out + "logs")); // a log file's folder is not created
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = Environment();
        for (const auto& [name, value] : extra) {
            environment.insert(name, value);
        }
        process->setProcessEnvironment(environment);
        process->start(exe.Exe(), {Project(out, shard)});
        return process;
    }

    // Waits for a shard's copy: exit code 0, and the summary naming the shard, its kept items
    // and the whole listing. Returns the number it kept.
    int Finish(QProcess& process, int index)
    {
        EXPECT_TRUE(process.waitForFinished(600000));
        const QString standardError = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << standardError.toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("shard %1/%2: kept (\\d+) of %3 listed files")
                                   .arg(index)
                                   .arg(Shards)
                                   .arg(Files))
                .match(standardError);
        EXPECT_TRUE(m.hasMatch()) << standardError.toStdString();
        return m.captured(1).toInt();
    }

    // What the four shards left in out: every listed file converted exactly once, each in
    // one shard's log, each target named once and written once.
    void ExpectEveryFileOnce(const QString& out, const std::vector<int>& kept)
    {
        EXPECT_FALSE(QFile::exists(out + "logs/run.log"));
        std::set<QString> sources;
        std::set<QString> targets;
        int total = 0;
        for (int index = 0; index < Shards; ++index) {
            const QString log =
                out + QStringLiteral("logs/run.%1-of-%2.log").arg(index).arg(Shards);
            // Written in the locale's character set, UTF-8 here.
            QStringList lines =
                QString::fromUtf8(ReadBytes(log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            EXPECT_EQ(lines.size(), kept[index]) << log.toStdString();
            EXPECT_GT(kept[index], 0) << "shard " << index << " kept nothing";
            total += kept[index];
            for (const QString& line : lines) {
                const QStringList fields = line.split(QStringLiteral(" => "));
                ASSERT_EQ(fields.size(), 3) << line.toStdString();
                EXPECT_EQ(fields[0], "Success") << line.toStdString();
                EXPECT_TRUE(sources.insert(fields[1]).second)
                    << "converted twice: " << fields[1].toStdString();
                EXPECT_TRUE(targets.insert(fields[2]).second)
                    << "written twice: " << fields[2].toStdString();
            }
        }
        EXPECT_EQ(total, Files);
        EXPECT_EQ(sources, listing);
        // The only files below out are the logs and the named targets: a target written a
        // second time would have left a second file ("-morvel-...", IsOverwrite=False).
        std::set<QString> written;
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(out + "logs/")) {
                written.insert(path);
            }
        }
        EXPECT_EQ(written, targets);
        EXPECT_EQ(written.size(), static_cast<size_t>(Files));
    }

    std::set<QString> listing;
};

TEST_F(ShardRun, FourShardsOneAfterAnotherThenAllAtOnceConvertEveryFileOnce)
{
    const QString serial = exe.Path("serial/");
    std::vector<int> kept;
    for (int index = 0; index < Shards; ++index) {
        const auto process = Start(serial, QStringLiteral("%1/%2").arg(index).arg(Shards));
        kept.push_back(Finish(*process, index));
    }
    ExpectEveryFileOnce(serial, kept);

    // All at once, each taking its number from the variable a Kubernetes Indexed Job sets.
    const QString parallel = exe.Path("parallel/");
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int index = 0; index < Shards; ++index) {
        processes.push_back(Start(parallel, QStringLiteral("env/%1").arg(Shards),
                                  {{"JOB_COMPLETION_INDEX", QString::number(index)}}));
    }
    std::vector<int> keptAtOnce;
    for (int index = 0; index < Shards; ++index) {
        keptAtOnce.push_back(Finish(*processes[index], index));
    }
    ExpectEveryFileOnce(parallel, keptAtOnce);
    // The split is a function of the names alone.
    EXPECT_EQ(keptAtOnce, kept);
}

} // namespace
