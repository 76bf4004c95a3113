/*
 * Gathers helpers that need no window, around a few function-local statics. An executable-path
 * override is consulted before /proc/self/exe, a shell-opener hook stands in for QDesktopServices,
 * and one BusyState holds the busy-cursor and screen-lock counters. The Begin and End routines are
 * counters meant to be paired. The cursor calls touch Qt only when the application object is a
 * QGuiApplication, so the same calls work in a command-line process. Listing files rests on a
 * case-insensitive wildcard match, and deleting files rests on listing.
 */
#include "base/utils.h"

#include "base/filelocations.h"
#include "base/msgbox.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace pm {

namespace {

QString& ExePathOverride()
{
    // An empty string means no override is set.
    static QString path;
    return path;
}

// The part after the last folder separator (or drive colon).
QString FileNamePart(const QString& name)
{
    // Every character is scanned and the last separator wins. "C:\dir/a.txt" gives "a.txt", and a
    // name with no separator keeps cut at -1 and comes back whole.
    qsizetype cut = -1;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':')
            cut = i;
    return name.mid(cut + 1);
}

// busyCount counts nested BeginBusy calls, immediateRestore makes every EndBusy restore the
// cursor, cursorShown records whether an override cursor was pushed, lockCount counts nested
// screen locks, and lockWindow becomes null if its window is deleted.
struct BusyState {
    int busyCount = 0;
    bool immediateRestore = false;
    bool cursorShown = false;
    int lockCount = 0;
    QPointer<QObject> lockWindow;
};

BusyState& Busy()
{
    static BusyState state;
    return state;
}

void ShowCursor(Qt::CursorShape shape)
{
    auto& b = Busy();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Only one override cursor is ever pushed. A later Begin changes its shape instead of
        // stacking another, so the single restore in RestoreCursor undoes it, and the latest shape
        // wins.
        if (b.cursorShown)
            QGuiApplication::changeOverrideCursor(QCursor(shape));
        else
            QGuiApplication::setOverrideCursor(QCursor(shape));
    }
    // Set even without a GUI application, so BusyCursorShown reports the state in a command-line
    // process too.
    b.cursorShown = true;
}

void RestoreCursor()
{
    auto& b = Busy();
    if (b.cursorShown && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
    b.cursorShown = false;
}

bool MatchesMask(const QString& fileName, const QString& mask)
{
    if (mask.isEmpty())
        return false;
    // These masks are taken as matching everything. Through the wildcard regex, "*.*" would need a
    // literal dot and would reject a name like "README".
    if (mask == "*.*" || mask == "*")
        return true;
    // The generated expression is anchored, so the mask must match the whole file name, in any
    // letter case.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(fileName).hasMatch();
}

} // namespace

void SetExePathForTesting(const QString& path)
{
    ExePathOverride() = path;
    // A folder named outright is the program's folder for everything.
    SetPortableForTesting(!path.isEmpty());
}

void SetProgramPath(const QString& path)
{
    ExePathOverride() = path;
    SetPortableForTesting(false);
}

QString ExePath()
{
    if (!ExePathOverride().isEmpty())
        return ExePathOverride();
    // Worked out once, on the first call made without an override. When the /proc link cannot be
    // read, the Qt application's file path is used, if an application object exists by then.
    static const QString path = [] {
        QString p = QFile::symLinkTarget("/proc/self/exe");
        if (p.isEmpty() && QCoreApplication::instance())
            p = QCoreApplication::applicationFilePath();
        return p;
    }();
    return path;
}

QString ExeFolder()
{
    QString folder = QFileInfo(ExePath()).absolutePath();
    // "/opt/pm/bin/pm" gives "/opt/pm/bin/".
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

QString AppFile(const QString& name)
{
    // Only the file-name part counts, so "x/y/notes.txt" goes to the folder of its kind plus
    // "notes.txt". Shipped files go to the share folder, settings to the configuration folder, and
    // writable ones to the data folder.
    const QString file = FileNamePart(name);
    const TFileLocations& l = FileLocations();
    switch (KindOfFile(file)) {
    case TFileKind::Shipped:
        return l.ShareFolder + file;
    case TFileKind::Settings:
        return l.ConfigFolder + file;
    case TFileKind::Writable:
        break;
    }
    return l.DataFolder + file;
}

QString IniFileName()
{
    // completeBaseName drops only the last extension: "pm.app.exe" gives "pm.app.ini".
    return FileLocations().ConfigFolder + QFileInfo(ExePath()).completeBaseName() + ".ini";
}

QString UpdateFileName()
{
    return (QFileInfo(ExePath()).completeBaseName() + ".upd").toLower();
}

void ListFiles(const QString& pathOrMask, int attributes, QStringList& list)
{
    list.clear();
    const QFileInfo info(pathOrMask);
    QString folder, mask;
    // A folder is listed whole with "*.*". Any other path is split into its folder and its
    // file-name mask.
    if (info.isDir()) {
        folder = info.absoluteFilePath();
        mask = "*.*";
    } else {
        folder = info.absolutePath();
        mask = info.fileName();
    }
    QDir dir(folder);
    // The list was cleared first, so a missing folder leaves it empty.
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& e : entries) {
        if (!MatchesMask(e.fileName(), mask))
            continue;
        const bool hidden = e.fileName().startsWith('.');
        bool take;
        // Folders are taken only with faDirectory. Files are taken with faArchive or faNormal, and
        // with faReadOnly alone only the files that cannot be written.
        if (e.isDir())
            take = attributes & faDirectory;
        else
            take = (attributes & (faArchive | faNormal)) || (!e.isWritable() && (attributes & faReadOnly));
        // A dot-prefixed name is dropped unless faHidden is asked for, even when it matches.
        if (hidden && !(attributes & faHidden))
            take = false;
        if (take)
            list << folder + '/' + e.fileName();
    }
}

int DeleteFiles(const QString& mask, const QString& keepMask, bool recycle)
{
    QStringList files;
    // Neither faDirectory nor faHidden is passed, so folders and dot-prefixed files are never
    // deleted.
    ListFiles(mask, faArchive | faNormal | faReadOnly, files);
    int count = 0;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        // Only the file-name part of keepMask is matched.
        if (!keepMask.isEmpty() && MatchesMask(name, FileNamePart(keepMask)))
            continue;
        // A file can be gone between the listing and this point; it is skipped and not counted.
        if (!QFileInfo::exists(file))
            continue;
        const bool gone = recycle ? QFile::moveToTrash(file) : QFile::remove(file);
        if (gone)
            ++count;
    }
    return count;
}

int RunProgram(const QString& commandLine, bool wait)
{
    // splitCommand honours quotes, so a quoted program path with spaces stays one part.
    QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty()) {
        ShowMessage("Unable to run " + commandLine);
        return 0;
    }
    const QString program = parts.takeFirst();
    if (!wait) {
        // A detached start returns 0 whether it succeeds or not; failure only adds the message.
        if (!QProcess::startDetached(program, parts))
            ShowMessage("Unable to run " + commandLine);
        return 0;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child and gives it a process group of its own, so signals sent to this program's
    // group do not reach it.
    process.setChildProcessModifier([] { setpgid(0, 0); });
    process.start(program, parts);
    if (!process.waitForStarted(-1)) {
        ShowMessage("Unable to run " + commandLine);
        return 0;
    }
    process.waitForFinished(-1);
    // A crashed child gives 0, the same as a child that could not be started.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 0;
}

namespace {

std::function<bool(const QUrl&)>& ShellOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

bool OpenUrl(const QUrl& url)
{
    // With no opener installed, the desktop's opener is used.
    return ShellOpener() ? ShellOpener()(url) : QDesktopServices::openUrl(url);
}

bool IsAddress(const QString& document)
{
    // Anything with "://" or a "mailto:" prefix counts as an address. Everything else is taken as
    // a local path and made absolute, so "docs/a.pdf" resolves against the current folder.
    return document.contains("://") || document.startsWith("mailto:");
}

} // namespace

bool ShellOpen(const QString& document, const QString& parameters)
{
    Q_UNUSED(parameters);
    if (document.isEmpty())
        return false;
    const QUrl url = IsAddress(document) ? QUrl(document) : QUrl::fromLocalFile(QFileInfo(document).absoluteFilePath());
    return OpenUrl(url);
}

void SetShellOpener(std::function<bool(const QUrl&)> opener)
{
    ShellOpener() = std::move(opener);
}

bool OpenDocument(const QString& document)
{
    if (document.isEmpty())
        return false;
    if (IsAddress(document)) {
        if (ShellOpen(document))
            return true;
        ShowWarning("The address " + document + " could not be opened: no web browser (or mail program) is set up "
                    "on this computer. Copy the address into one yourself.");
        return false;
    }
    const QFileInfo file(document);
    // A missing file is reported before the shell is asked, so the user sees why and is not
    // offered its folder.
    if (!file.exists()) {
        ShowWarning("The file \"" + file.absoluteFilePath() + "\" could not be opened: it does not exist.");
        return false;
    }
    if (ShellOpen(document))
        return true;
    const QString folder = file.absolutePath();
    // The folder is offered only when the file exists but no program opened it. If the user says
    // Yes and the folder cannot be shown either, the message names the folder.
    if (ShowMessageBox(TMsgKind::Warning, mbYesNo,
                       "The file \"" + file.absoluteFilePath() + "\" could not be opened: no program to open it is set "
                       "up on this computer.\n\nShow the folder that holds it?")
            == mbYes
        && !OpenUrl(QUrl::fromLocalFile(folder)))
        ShowMessage("The folder could not be shown either. The file is in the folder " + folder + ".");
    return false;
}

QString WindowsUserName()
{
    QString name;
    // The password database is asked first, then $USER, and the result is cut to 50 characters.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        name = QString::fromLocal8Bit(pw->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        return "Unknown";
    return name.left(50);
}

void BeginBusy()
{
    ShowCursor(Qt::WaitCursor);
    ++Busy().busyCount;
}

void BeginDbBusy()
{
    ShowCursor(Qt::BusyCursor);
    ++Busy().busyCount;
}

void EndBusy()
{
    auto& b = Busy();
    // The count never drops below zero, so an extra EndBusy is harmless. The cursor comes back
    // when the count reaches zero, or at every EndBusy while immediate restore is on.
    if (b.busyCount > 0)
        --b.busyCount;
    if (b.busyCount == 0 || b.immediateRestore)
        RestoreCursor();
}

int BusyCount() { return Busy().busyCount; }
void SetImmediateRestore(bool on) { Busy().immediateRestore = on; }
bool ImmediateRestore() { return Busy().immediateRestore; }
bool BusyCursorShown() { return Busy().cursorShown; }

void BeginScreenLock()
{
    auto& b = Busy();
    // Painting is turned off only on the first lock and turned back on only when the last lock
    // ends. With no window set, only the count changes.
    if (++b.lockCount == 1 && b.lockWindow)
        b.lockWindow->setProperty("updatesEnabled", false);
}

void EndScreenLock()
{
    auto& b = Busy();
    if (b.lockCount > 0)
        --b.lockCount;
    if (b.lockCount == 0 && b.lockWindow)
        b.lockWindow->setProperty("updatesEnabled", true);
}

int ScreenLockCount() { return Busy().lockCount; }
void SetScreenLockWindow(QObject* window) { Busy().lockWindow = window; }

QColor LightenColor(const QColor& color)
{
    // Each channel goes up by 16, capped at 255: 100 gives 116 and 240 gives 255. The result is
    // opaque, whatever the alpha of the input.
    auto up = [](int c) { return c > 238 ? 255 : c + 16; };
    return QColor(up(color.red()), up(color.green()), up(color.blue()));
}

QColor DarkenColor(const QColor& color)
{
    // Each channel goes down by 16, floored at 0: 16 gives 0 and 17 gives 1.
    auto down = [](int c) { return c <= 16 ? 0 : c - 16; };
    return QColor(down(color.red()), down(color.green()), down(color.blue()));
}

void GradientFillRect(QPainter& painter, const QRect& rect, const QColor& start, const QColor& end,
                      bool horizontal)
{
    if (rect.isEmpty())
        return;
    // QRect::right() is left + width - 1, so the gradient ends one pixel past the last column or
    // row, and the end colour sits on the outer edge. A rectangle at x 0 with width 100 has its
    // gradient run to 100.
    QLinearGradient gradient(rect.topLeft(), horizontal ? QPointF(rect.right() + 1, rect.top())
                                                        : QPointF(rect.left(), rect.bottom() + 1));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(rect, gradient);
}

} // namespace pm
