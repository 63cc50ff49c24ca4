// The about box: the start-up call, what it shows, and that any click or key closes it.

#include "DialogFixture.h"
#include "ui/TpzFrmMorvelAbout.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

class FrmAbout : public ::testing::Test {
protected:
    QWidget mainWindow;
    TpzFrmMorvelAbout about{"Tabulix & <b>Co</b>", "2019.11.215.1520"};
};

} // namespace

TEST_F(FrmAbout, TheStartUpCallShowsNothingAndHidesTheWindowOnlyForPureConsole)
{
    for (const bool pureConsole : {false, true}) {
        TpzFrmMorvelAbout box("Tabulix Converter", "1");
        QWidget window;
        window.show();
        box.ShowAbout(&window, pureConsole);
        EXPECT_FALSE(box.isVisible()) << pureConsole;
        EXPECT_EQ(window.windowOpacity(), pureConsole ? 0.0 : 1.0) << pureConsole;
        EXPECT_EQ(box.ShowCount(), 1);
    }
}

TEST_F(FrmAbout, TheTitleIsShownAsItIs)
{
    about.ShowAbout(&mainWindow, false);
    about.show();
    EXPECT_EQ(about.lblProduct->text(), "Tabulix & <b>Co</b>");
    EXPECT_EQ(about.lblProduct->textFormat(), Qt::PlainText) << "no markup, no shortcut";
    EXPECT_EQ(about.lblVersion->text(), "2019.11.215.1520");
    EXPECT_FALSE(about.lblCopright->text().isEmpty());
}

// The one-line labels have a fixed width; a text wider than its label would be cut off.
TEST_F(FrmAbout, TheOneLineLabelsFit)
{
    TpzFrmMorvelAbout box(TpzApp::ProductTitle(), TpzApp::ProductVersion());
    box.ShowAbout(&mainWindow, false);
    box.show();
    for (const QLabel* label : {box.lblVersion, box.lblCopright}) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << label->objectName().toStdString();
    }
    EXPECT_LE(box.lblProduct->fontMetrics().horizontalAdvance(box.lblProduct->text()),
              box.lblProduct->width())
        << "the product's own title takes one line";
}

TEST_F(FrmAbout, ThePictureIsDrawn)
{
    const QPixmap picture = about.img->pixmap();
    ASSERT_EQ(picture.deviceIndependentSize(), QSizeF(128, 128));
    const QImage image = picture.toImage();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the background lets the blue through";
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 20).alpha(), 255)
        << "the arrow is there";
}

// A modifier alone is no key press: Alt+Tab away from the box leaves it open.
TEST_F(FrmAbout, AnyClickOrKeyClosesTheBox)
{
    const struct {
        const char* name;
        std::function<void(TpzFrmMorvelAbout&)> act;
        bool closes = true;
    } cases[] = {
        {"click on the picture", [](auto& box) { QTest::mouseClick(box.img, Qt::LeftButton); }},
        {"click on the title",
         [](auto& box) { QTest::mouseClick(box.lblProduct, Qt::LeftButton); }},
        {"click on the version",
         [](auto& box) { QTest::mouseClick(box.lblVersion, Qt::LeftButton); }},
        {"click on the copyright",
         [](auto& box) { QTest::mouseClick(box.lblCopright, Qt::LeftButton); }},
        {"click on the blue",
         [](auto& box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(460, 230)); }},
        {"right click", [](auto& box) { QTest::mouseClick(&box, Qt::RightButton); }},
        {"a letter", [](auto& box) { QTest::keyClick(&box, Qt::Key_A); }},
        {"space", [](auto& box) { QTest::keyClick(&box, Qt::Key_Space); }},
        {"escape", [](auto& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"control and a letter",
         [](auto& box) { QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier); }},
        {"shift alone", [](auto& box) { QTest::keyClick(&box, Qt::Key_Shift); }, false},
        {"alt alone", [](auto& box) { QTest::keyClick(&box, Qt::Key_Alt); }, false},
    };
    for (const auto& c : cases) {
        TpzFrmMorvelAbout box("Tabulix Converter", "1");
        box.ShowAbout(&mainWindow, false);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box)) << c.name;
        c.act(box);
        EXPECT_EQ(box.isVisible(), !c.closes) << c.name;
    }
}

TEST_F(FrmAbout, TheAboutCommandShowsTheBoxModallyUntilItIsClosed)
{
    about.ShowAbout(&mainWindow, false);
    for (const int expectedCount : {3, 5}) {
        bool shown = false;
        QTimer::singleShot(0, &about, [this, &shown] {
            shown = about.isVisible();
            QTest::keyClick(&about, Qt::Key_Return);
        });
        about.ShowAbout(&mainWindow, false);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.ShowCount(), expectedCount);
    }
}
