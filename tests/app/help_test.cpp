// The Help menu opens the user guide shipped with the program, and the guide
// (as the build lays it out beside the program) has every picture it shows.
#include "apptest.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace pm::test {
namespace {

// Stands in for the desktop's file opener: QDesktopServices calls the slot named "open" by its
// name, so the slot must keep that name and take a const QUrl&.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

using AppHelp = AppFixture;

TEST_F(AppHelp, HelpOpensTheGuidesContents)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QDir().mkpath(dir.filePath("help"));
    QFile(dir.filePath("help/index.html")).open(QIODevice::WriteOnly);
    Start();
    Main().ProgramHelpItem->trigger();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(dir.filePath("help/index.html")));
}

TEST(AppGuide, EveryPictureAndSectionOfTheGuideIsThere)
{
    const QString folder = QStringLiteral(PM_APP_BIN_DIR "/help/");
    QFile file(folder + "index.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    int pictures = 0;
    for (const auto& m : QRegularExpression(R"re((?:src|href)="([^"#:]+)")re").globalMatch(html)) {
        EXPECT_TRUE(QFile::exists(folder + m.captured(1))) << m.captured(1).toStdString();
        pictures += m.captured(1).endsWith(".png");
    }
    EXPECT_GT(pictures, 0);
    // A plain text search, so an id="x" on any element satisfies a link href="#x".
    for (const auto& m : QRegularExpression(R"re(href="#([^"]+)")re").globalMatch(html))
        EXPECT_TRUE(html.contains("id=\"" + m.captured(1) + "\"")) << m.captured(1).toStdString();
    // What the guide promises to cover.
    for (const char* topic : {"Starting out", "Adding an organization", "Preparing a report", "The schedules",
                              "Importing", "Checking and filing", "Vouchers", "Printing", "Preferences"})
        EXPECT_TRUE(html.contains(topic)) << topic;
    EXPECT_TRUE(QFile::exists(QStringLiteral(PM_APP_BIN_DIR "/ReadMe.txt")));
}

} // namespace
} // namespace pm::test

#include "help_test.moc"
