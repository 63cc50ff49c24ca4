#pragma once

// A started process (project, product information) whose executable lies in a temporary
// folder, with the window's three bound controls standing in for the main window's fields.
// Links are recorded instead of opened.

#include "TestSupport.h"
#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzProject.h"

#include <QCheckBox>
#include <QLineEdit>
#include <memory>

class DialogFixture : public ::testing::Test {
protected:
    TempExe exe;
    OpenedLinks opened;
    std::unique_ptr<TpzProcess> process;
    QLineEdit eSource;
    QCheckBox cSubdir;
    QLineEdit eTarget;

    void SetUp() override
    {
        process = std::make_unique<TpzProcess>(exe.Exe(), QString());
        ASSERT_TRUE(process->StartUp());
        Bind(&eSource, "eSource", "Text");
        Bind(&cSubdir, "cSubdir", "Checked");
        Bind(&eTarget, "eTarget", "Text");
    }
    void TearDown() override { process.reset(); }

    // The settings and the fields as one list, so a case states everything the user sees.
    QStringList Seen() const
    {
        return pzProject->SettingsLines() << "[" + eSource.text() + "|" +
                                                 (cSubdir.isChecked() ? "x" : "-") + "|" +
                                                 eTarget.text() + "]";
    }

private:
    static void Bind(QWidget* control, const char* name, const char* property)
    {
        control->setObjectName(name);
        control->setProperty("hint", property);
        control->setProperty("tag", -1);
        pzProject->BindControl(control);
    }
};
