#include "server/Download.h"

#include "platform/Exception.h"
#include "platform/Wording.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace server {

namespace {

[[noreturn]] void Fail(const QString& address, const QString& reason)
{
    throw Exception(wording::cannotDownload(address, reason));
}

// The address's own file name, made safe to stand in a local name, so that the temporary file
// still says what it holds ("tabulix-Ab12Cd-report.xlsx").
QString LocalNamePart(const QUrl& url)
{
    QString name = url.fileName();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.size() > 60) {
        name = name.right(60);
    }
    return name.isEmpty() ? QStringLiteral("download") : name;
}

} // namespace

namespace {

// How much of the body the network layer may hold before it is written to the file: the
// reading side is asked for no more until this much has been taken.
constexpr qint64 ReadBufferBytes = 1 << 20;

QString Seconds(std::chrono::milliseconds time)
{
    return QString::number(std::chrono::duration<double>(time).count(), 'g', 3);
}

QString Megabytes(int64_t bytes)
{
    return QString::number(static_cast<double>(bytes) / (1 << 20), 'g', 4);
}

// The longest a QTimer is armed for: its interval is an int of milliseconds, and a
// DownloadMaxSeconds of 2147484 or more would wrap round (never firing, or firing at once). A
// longer deadline is kept by the clock and the timer armed again in steps of at most this.
constexpr std::chrono::milliseconds LongestTimerStep{std::chrono::hours(24)};
constexpr std::chrono::hours LongestDeadline{24 * 365 * 100};

} // namespace

QString DownloadToTemporaryFile(const QString& address, const DownloadLimits& limits)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) {
        Fail(address, wording::downloadNotAnAddress());
    }
    if (QCoreApplication::instance() == nullptr) {
        // Qt's network transfers need the application object's event machinery.
        Fail(address, wording::downloadNoApplication());
    }

    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tabulix-XXXXXX-") + LocalNamePart(url));
    if (!file.open()) {
        Fail(address, wording::downloadNoTemporaryFile(file.errorString()));
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tabulix Converter"));
    // A body the server compresses reaches us inflated, and the size limit below counts what
    // it inflates to, so that a small body that would fill the disk ends with the limit's own
    // message. Qt's check of the inflation ratio would end it first with a message of no
    // content ("Decompression failed: "), or leave it waiting until the idle limit.
    request.setDecompressedSafetyCheckThreshold(-1);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(ReadBufferBytes);

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limits.Idle);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Bounded so that the sum stays within the clock's range (about 292 years of nanoseconds).
    const auto deadlineAt = std::chrono::steady_clock::now() +
                            std::min(limits.Total, std::chrono::milliseconds(LongestDeadline));
    const auto armDeadline = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadlineAt - std::chrono::steady_clock::now());
        deadline.start(std::clamp(left, std::chrono::milliseconds(0), LongestTimerStep));
    };
    bool timedOut = false;
    bool pastDeadline = false;
    bool tooLarge = false;
    int64_t received = 0;
    QString writeError;
    const auto stop = [&](bool& why) {
        why = true;
        reply->abort();
    };
    const auto store = [&] {
        if (!reply->isOpen()) {
            return; // aborted: nothing more to read
        }
        const QByteArray data = reply->readAll();
        if (!writeError.isEmpty() || tooLarge || data.isEmpty()) {
            return;
        }
        received += data.size();
        if (received > limits.MaxBytes) {
            stop(tooLarge);
        } else if (file.write(data) != data.size()) {
            writeError = file.errorString();
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        // A body announced larger than the limit is not fetched at all.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.MaxBytes) {
            stop(tooLarge);
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        store();
        idle.start();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] { stop(timedOut); });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (std::chrono::steady_clock::now() < deadlineAt) {
            armDeadline(); // one step of a long deadline
        } else {
            stop(pastDeadline);
        }
    });
    idle.start();
    armDeadline();
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    idle.stop();
    deadline.stop();
    store();

    if (tooLarge) {
        Fail(address, wording::downloadTooLarge(Megabytes(limits.MaxBytes)));
    }
    if (pastDeadline) {
        Fail(address, wording::downloadPastDeadline(Seconds(limits.Total)));
    }
    if (timedOut) {
        Fail(address, wording::downloadIdle(Seconds(limits.Idle)));
    }
    if (!writeError.isEmpty()) {
        Fail(address, wording::downloadCannotWrite(writeError));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        const QString phrase =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        Fail(address, wording::downloadServerAnswered(status.toInt(), phrase));
    }
    if (reply->error() != QNetworkReply::NoError) {
        Fail(address, reply->errorString());
    }
    if (!file.flush()) {
        Fail(address, wording::downloadCannotWrite(file.errorString()));
    }
    file.close();
    file.setAutoRemove(false);
    return file.fileName();
}

} // namespace server
