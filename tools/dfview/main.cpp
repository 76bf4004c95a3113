// dfview: the form viewer for people who write forms.
//
//   dfview FILE [--png PREFIX [--scale N] [--mode display|plain|print]]
//   dfview FILE --pdf OUTPUT.pdf
//   dfview FILE [--zoom 100|PW|PH] [--grab PNG [--edit FIELD]]
//
// FILE is a form definition stream (.dfb) or its text form (dfconvert
// totext). Fields are recalculated after loading. Without --png the form
// opens in a window: a tab per page, zoom buttons, editing in place with
// recalculation; --grab writes a picture of that window (after opening the
// editor of FIELD) and exits. With --png each page is
// drawn without a screen into PREFIX1.png, PREFIX2.png, ... at N percent
// (default 100): "display" as the editing display shows it (active fields
// filled, the default), "plain" as a read-only display, "print" as printed.
// --pdf prints the pages through the form printer into a PDF file at 600
// dots per inch, each page on its paper size and orientation.
// Exit status: 0 done, 1 a file that cannot be read or written, 2 wrong usage.

#include "viewer.h"

#include "forms/dfactivedisplay.h"
#include "forms/dfengine.h"
#include "forms/dferror.h"
#include "forms/dfpaint.h"
#include "forms/dfprint.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPixmap>
#include <QTabBar>
#include <cstdio>
#include <cstring>

using namespace pm;

namespace {

int Usage()
{
    std::fputs("usage: dfview FILE [--png PREFIX [--scale N] [--mode display|plain|print]]\n"
               "       dfview FILE --pdf OUTPUT.pdf\n"
               "       dfview FILE [--zoom 100|PW|PH] [--grab PNG [--edit FIELD]]\n",
               stderr);
    return 2;
}

// A binary stream starts with its signature; anything else is read as text.
void LoadForm(TDFEngine& engine, const QString& fileName)
{
    engine.NewForm();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EDFError(QString("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    const QByteArray head = f.peek(4);
    f.close();
    if (head == "TPF0")
        engine.Form()->LoadFromFile(fileName);
    else
        engine.Form()->LoadFromTextFile(fileName);
}

int RenderPng(TDFEngine& engine, const QString& prefix, double scale, TdfPaintMode mode)
{
    for (int i = 0; i < engine.PageCount(); ++i) {
        const QImage image = PageImage(engine.Pages(i), NormalizeScale(scale), mode);
        const QString name = prefix + QString::number(i + 1) + ".png";
        if (!image.save(name, "PNG")) {
            std::fprintf(stderr, "dfview: cannot write %s\n", qPrintable(name));
            return 1;
        }
        std::printf("%s\n", qPrintable(name));
    }
    return 0;
}

// The pages go through the form printer as a print job would: each page on
// its paper (size and orientation), placed as the printer places it.
int RenderPdf(TDFEngine& engine, const QString& fileName)
{
    QPdfWriter writer(fileName);
    writer.setResolution(600);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    TDFPrinterDevice device(&writer);
    try {
        TDFFormPrinter printer(engine, device);
        printer.Print();
    } catch (const EDFError& e) {
        std::fprintf(stderr, "dfview: cannot write %s (%s)\n", qPrintable(fileName), e.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(fileName));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QString file, prefix, modeName = "display", zoom = "100", grab, editName, pdf;
    double scale = 100;
    bool png = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--png") == 0 && i + 1 < argc) {
            png = true;
            prefix = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--scale") == 0 && i + 1 < argc) {
            bool ok = false;
            scale = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
            if (!ok)
                return Usage();
        } else if (std::strcmp(a, "--pdf") == 0 && i + 1 < argc) {
            pdf = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--zoom") == 0 && i + 1 < argc) {
            zoom = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--grab") == 0 && i + 1 < argc) {
            grab = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--edit") == 0 && i + 1 < argc) {
            editName = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--mode") == 0 && i + 1 < argc) {
            modeName = QString::fromLocal8Bit(argv[++i]);
        } else if (a[0] != '-' && file.isEmpty()) {
            file = QString::fromLocal8Bit(a);
        } else {
            return Usage();
        }
    }
    if (file.isEmpty())
        return Usage();
    TdfPaintMode mode;
    if (modeName == "display")
        mode = pmActive;
    else if (modeName == "plain")
        mode = pmDisplay;
    else if (modeName == "print")
        mode = pmPrint;
    else
        return Usage();

    if ((png || !grab.isEmpty() || !pdf.isEmpty()) && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TDFEngine engine;
    bool window = !png && pdf.isEmpty();
    engine.OnShowMessage = [&window](const QString& message) {
        // the circular-reference warning
        if (window && qEnvironmentVariable("QT_QPA_PLATFORM") != "offscreen")
            QMessageBox::warning(nullptr, "dfview", message);
        else
            std::fprintf(stderr, "dfview: %s\n", qPrintable(QString(message).replace("\r\n", "\n")));
    };
    try {
        LoadForm(engine, file);
        engine.Recalculate();
        if (png)
            return RenderPng(engine, prefix, scale, mode);
        if (!pdf.isEmpty())
            return RenderPdf(engine, pdf);
    } catch (const EDFError& e) {
        std::fprintf(stderr, "dfview: %s: %s\n", qPrintable(file), e.what());
        return 1;
    }

    TFormViewer viewer(&engine, QFileInfo(file).fileName());
    viewer.show();
    viewer.Zoom(zoom);
    if (grab.isEmpty())
        return app.exec();
    if (!editName.isEmpty()) {
        TDFField* field = engine.FindField(editName);
        if (!field) {
            std::fprintf(stderr, "dfview: no field %s\n", qPrintable(editName));
            return 1;
        }
        for (int i = 0; i < engine.PageCount(); ++i)
            if (field->Page() == engine.Pages(i))
                viewer.Tabs()->setCurrentIndex(i);
        viewer.Display()->EditField(field);
    }
    QApplication::processEvents();
    if (!viewer.grab().save(grab, "PNG")) {
        std::fprintf(stderr, "dfview: cannot write %s\n", qPrintable(grab));
        return 1;
    }
    return 0;
}
