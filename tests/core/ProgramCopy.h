#pragma once

// The program itself, started as a child process from a copy in a temporary folder, so that its
// project, history and usage store land beside that copy. TABULIX_EXE names the built program.

#include "TestSupport.h"
#include "core/TpzFileUtils.h"
#include "core/TpzInfo.h"
#include "platform/FileTime.h"
#include "platform/TextFile.h"

#include <QProcess>
#include <QProcessEnvironment>

class ProgramCopy : public ::testing::Test {
protected:
    TempExe exe;
    QTemporaryDir noOpener; // an empty PATH: nothing can be opened, whatever the test does

    void SetUp() override { ASSERT_TRUE(QFile::copy(TABULIX_EXE, exe.Exe())); }

    struct Result {
        int exitCode = -1; // -1 when the program did not end normally
        QByteArray standardError;
        QByteArray standardOutput;
    };
    // The copy's environment: no display, nothing it could open, and no scheduler's shard
    // number that the machine running the tests may have set.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", noOpener.path());
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOB_COMPLETION_INDEX",
              "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_MAX",
              "SLURM_ARRAY_TASK_COUNT"}) {
            environment.remove(name);
        }
        return environment;
    }

    // Runs the copy without a display and with nothing it could open; variables given as
    // "NAME=value" are set on top.
    Result Run(const QStringList& arguments, int timeoutMs = 60000,
               const QStringList& variables = {})
    {
        QProcess process;
        QProcessEnvironment environment = Environment();
        for (const QString& variable : variables) {
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        process.setProcessEnvironment(environment);
        process.start(exe.Exe(), arguments);
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardError(), process.readAllStandardOutput()};
    }

    // The usage store's lines, decoded with the stamp of the copy's folder.
    QStringList Store() const
    {
        QString text;
        const int32_t stamp = platform::PackDosDateTime(*platform::BirthTime(exe.Folder()));
        if (!TpzInfo::DecodeStore(TpzFileUtils::ReadText(exe.Path("tabulix.ext"), 2), stamp,
                                  &text)) {
            return {"(does not decode)"};
        }
        return platform::SplitLines(text);
    }
};
