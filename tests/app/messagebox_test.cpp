// The real message boxes the application installs at start.

#include "base/msgbox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace pm {
namespace {

struct BoxRecorder {
    QList<TMessageBoxCall> calls;
    explicit BoxRecorder(int answer)
    {
        SetMessageBoxAnswerer([this, answer](const TMessageBoxCall& c) { calls << c; return answer; });
    }
    ~BoxRecorder() { SetMessageBoxAnswerer({}); }
};

TEST(AppUtilMessageBoxes, EveryBoxCarriesTheCaptionOfItsKind)
{
    // The real boxes, closed as soon as they show; their titles are read then.
    const QString savedDisplay = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Pellmark Module");
    struct { TMsgKind kind; const char* caption; } cases[] = {
        {TMsgKind::Confirmation, "Confirm"}, {TMsgKind::Warning, "Warning"}, {TMsgKind::Error, "Error"},
        {TMsgKind::Information, "Information"}, {TMsgKind::Plain, "Pellmark Module"}};
    for (const auto& c : cases) {
        QString title;
        QTimer::singleShot(0, [&title] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                title = box->windowTitle();
                box->close();
            }
        });
        ShowMessageBox(c.kind, mbOKOnly, "text");
        EXPECT_EQ(title, c.caption);
        EXPECT_EQ(MessageBoxCaption(c.kind), c.caption);
    }
    // Answered boxes are told the caption they would carry.
    {
        BoxRecorder recorder(mbOK);
        ShowError("broken");
        ShowMessage("plain");
        ASSERT_EQ(recorder.calls.size(), 2);
        EXPECT_EQ(recorder.calls[0].caption, "Error");
        EXPECT_EQ(recorder.calls[1].caption, "Pellmark Module");
    }
    QGuiApplication::setApplicationDisplayName(savedDisplay);
}

} // namespace
} // namespace pm
