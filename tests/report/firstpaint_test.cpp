// The first report window of a run draws its pages as soon as it opens: the
// window is grabbed right after it is shown, in the offscreen platform here
// and on a real X server (Xvfb) under the openbox window manager in a child
// run of this program, where what the server shows is read back.
#include "windowtest.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QElapsedTimer>
#include <QWindow>


namespace pm::test {
namespace {

using FirstPaint = WindowFixture;

const char* const kChildVariable = "PM_FIRST_PAINT_CHILD";

// The share of the page box that is not the grey around a page.
double PagePart(const QImage& image)
{
    if (image.isNull() || image.width() < 10 || image.height() < 10)
        return 0;
    int page = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            ++all;
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - 128) > 8 || qAbs(c.green() - 128) > 8 || qAbs(c.blue() - 128) > 8)
                ++page;
        }
    return double(page) / all;
}

// The first window of the run opened as the main window opens it, Page 1
// shown; then what the page box shows, read by `grab`.
template <typename Grab>
void OpenFirstWindowAndLook(FirstPaint& t, TQRForm& w, Grab grab, const QString& picture)
{
    w.Report.NewReport(Date("09/30/2016"));
    w.show();
    // What a person sees first: only the events of the showing itself run.
    QApplication::processEvents();
    const QImage image = grab();
    image.save(QDir(QString::fromUtf8(PM_REPORT_BIN_DIR)).filePath("screenshots/report-" + picture + ".png"));
    EXPECT_EQ(w.CurrentPage(), int(rpPage1));
    EXPECT_TRUE(w.Edit->isVisible()) << "the page display is hidden";
    EXPECT_GT(w.Edit->width(), 100);
    EXPECT_GT(PagePart(image), 0.3) << "Page 1 is plain grey in " << picture.toStdString();
    (void)t;
}

TEST_F(FirstPaint, OffscreenThePageIsDrawnWhenTheWindowOpens)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    OpenFirstWindowAndLook(*this, w, [&] { return w.FormBox->grab().toImage(); }, "first-open-offscreen");
    w.close();
}

// Run as the child on the X server (the parent below sets the variable).
TEST_F(FirstPaint, OnTheXServer)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "run by FirstPaint.UnderXvfbWithOpenbox";
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    OpenFirstWindowAndLook(
        *this, w,
        [&] {
            // What the server holds for the page box once the window is mapped.
            QElapsedTimer t;
            t.start();
            while (!(w.windowHandle() && w.windowHandle()->isExposed()) && t.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(300);
            const QPoint at = w.FormBox->mapTo(&w, QPoint(0, 0));
            return w.screen()
                ->grabWindow(w.winId(), at.x(), at.y(), w.FormBox->width(), w.FormBox->height())
                .toImage();
        },
        "first-open-xvfb-openbox");
    w.close();
}

// A display number no X server uses.
int FreeDisplay()
{
    for (int n = 91; n < 200; ++n)
        if (!QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)) && !QFileInfo::exists(QString("/tmp/.X%1-lock").arg(n)))
            return n;
    return -1;
}

TEST(FirstPaintX, UnderXvfbWithOpenbox)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP();
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is not installed (scripts/deps.sh installs it)";
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is not installed (scripts/deps.sh installs it)";
    const int display = FreeDisplay();
    ASSERT_GT(display, 0) << "no free X display number";
    const QString name = QString(":%1").arg(display);

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(xvfb, {name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(5000)) << "Xvfb did not start: " << server.errorString().toStdString();
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(display)) && t.elapsed() < 10000
           && server.state() == QProcess::Running)
        QThread::msleep(50);
    auto stop = [](QProcess& p) {
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(3000))
                p.kill();
            p.waitForFinished(1000);
        }
    };
    if (server.state() != QProcess::Running || !QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(display))) {
        const QString said = QString::fromLocal8Bit(server.readAll());
        stop(server);
        FAIL() << "Xvfb could not start on " << name.toStdString() << ": " << said.toStdString();
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    QProcess manager;
    manager.setProcessEnvironment(env);
    manager.setProcessChannelMode(QProcess::MergedChannels);
    manager.start(openbox, {"--sm-disable"});
    const bool managerStarted = manager.waitForStarted(5000);
    QThread::msleep(800);   // openbox takes the screen
    if (!managerStarted || manager.state() != QProcess::Running) {
        const QString said = QString::fromLocal8Bit(manager.readAll());
        stop(manager);
        stop(server);
        FAIL() << "openbox could not start on " << name.toStdString() << ": " << said.toStdString();
    }

    QProcess child;
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kChildVariable, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FirstPaint.OnTheXServer"});
    const bool finished = child.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        child.kill();
    stop(manager);
    stop(server);
    ASSERT_TRUE(finished) << "the window on the X server did not finish:\n" << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace pm::test
