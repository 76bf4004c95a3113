#include "app/startup.h"

#include "app/appinfo.h"
#include "app/application.h"
#include "app/instanceguard.h"
#include "app/mainform.h"
#include "app/qtmessagebox.h"
#include "app/shell.h"
#include "app/splash.h"
#include "base/filelocations.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace pm {

namespace {

QString ExecutableFileName(const char* argv0)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return QFileInfo(self).fileName();
    return QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "Pellmark")).fileName();
}

// What "--help" prints; "Usage:", "Options:" and the other headings are
// the sections of the manual page made from it.
QString HelpText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [OPTION]...\n"
               "\n"
               "The Pellmark desktop program: the bookkeeper of a charitable bingo organization\n"
               "keeps the organization's records, prepares, checks, prints and files the\n"
               "quarterly bingo financial report with the Department of Revenue, and\n"
               "downloads, approves, pays and prints bingo card purchase vouchers.\n"
               "\n"
               "Options:\n"
               "  /CONFIG      the hints of the report's fields also name each field, its tag\n"
               "               and its expression (for checking the form definitions)\n"
               "  --help       show this text and end\n"
               "  --version    show the version and end\n"
               "\n"
               "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
               "Only one copy runs at a time: a second start ends at once.\n"
               "\n"
               "\"pellmark\" does the same work from the command line.\n"
               "\n")
               .arg(program) +
           kFilesHelp;
}

// "--help" or "--version" anywhere on the command line: the text to print
// before anything else happens (no window, no lock, no user folder).
std::optional<QString> InformationAsked(int argc, char* argv[])
{
    const QString program = QFileInfo(QString::fromLocal8Bit(argc > 0 && argv[0] ? argv[0] : "Pellmark")).fileName();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--help")
            return HelpText(program);
        if (arg == "--version")
            return VersionText(program);
    }
    return std::nullopt;
}

// A standard icon of the style whose pictures are read when it is first
// drawn or measured: the windows made at start-up carry many icons that are
// not shown before the bookkeeper opens them, and reading one means
// decoding several PNG pictures.
class TLazyStandardIconEngine : public QIconEngine {
public:
    TLazyStandardIconEngine(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    // Asked while buttons are laid out: a standard icon is there to read.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("pm.lazystandardicon"); }
    QIconEngine* clone() const override { return new TLazyStandardIconEngine(style_, which_); }

private:
    const QIcon& Icon()
    {
        if (!made_) {
            made_ = true;
            icon_ = style_->standardIcon(which_);
        }
        return icon_;
    }
    QStyle* style_;
    QStyle::StandardPixmap which_;
    QIcon icon_;
    bool made_ = false;
};

// The platform's style with its standard icons read when first used, each
// once for the whole program.
class TLazyIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option)
            return QProxyStyle::standardIcon(which, option, widget);
        auto found = icons_.find(which);
        if (found == icons_.end())
            found = icons_.insert(which, QIcon(new TLazyStandardIconEngine(baseStyle(), which)));
        return *found;
    }

private:
    mutable QHash<int, QIcon> icons_;
};

} // namespace

void SetUpApplication(QApplication& app)
{
    if (!dynamic_cast<TLazyIconStyle*>(app.style()))
        app.setStyle(new TLazyIconStyle(QStyleFactory::create(app.style()->name())));
    SetMessageBoxShower(ShowQtMessageBox);
    // Liberation Sans stands in for Arial, metric for metric.
    app.setFont(QFont("Liberation Sans", 9));
    app.setApplicationName(kApplicationTitle);
    app.setApplicationDisplayName(kApplicationTitle);
    app.setApplicationVersion(FileVersionString());
    // The desktop matches the window to its menu entry, and the icon comes
    // from the icon theme the package installs it into.
    app.setDesktopFileName(kDesktopId);
    app.setWindowIcon(QIcon::fromTheme(kDesktopId));
}

int RunApplication(int argc, char* argv[])
{
    if (const std::optional<QString> text = InformationAsked(argc, argv)) {
        const QByteArray bytes = text->toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Before any window: one copy per executable name.
    TInstanceGuard guard(ExecutableFileName(argc > 0 ? argv[0] : nullptr));
    if (!guard.Acquired())
        return 0;

    // Installed from a package: the user's folders, and on the first start
    // the empty database. A failure shows later as the database's own error.
    QString error;
    if (!PrepareUserFiles(&error))
        std::fprintf(stderr, "%s\n", qPrintable(error));

    TApplication app(argc, argv);
    app.setFont(QFont("Liberation Sans", 9));
    QPointer<TSplashScr> splash = new TSplashScr;
    splash->show();
    app.processEvents();

    SetUpApplication(app);

    TShell shell;
    if (!shell.Create()) {
        delete splash.data();
        return 1;
    }
    shell.MainForm->show();
    // Start-up measurements end here.
    if (std::getenv("PM_EXIT_WHEN_SHOWN")) {
        // For the start-up benchmark: say so once the window is painted, and end.
        app.processEvents();
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        delete splash.data();
        return 0;
    }
    const int rc = app.exec();
    delete splash.data();
    return rc;
}

} // namespace pm
