// formgen: writes one quarterly report form in the text form of the
// definition stream; the build turns it into the .dfb file with dfconvert.
//
//   formgen QR|QF-7|QF-7v2 OUTPUT.txt
//
// The output depends only on the tables in quarterly.cpp (nothing is
// measured with fonts), so every build writes the same bytes.

#include "quarterly.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using namespace pm;
using namespace pm::formdefs;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TQuarterlyLayout layout;
    if (argc != 3 || !LayoutFromName(QString::fromLocal8Bit(argv[1]), layout)) {
        std::fputs("usage: formgen QR|QF-7|QF-7v2 OUTPUT.txt\n", stderr);
        return 2;
    }
    try {
        TDFEngine engine;
        BuildQuarterlyForm(engine, layout);
        engine.Form()->SaveToTextFile(QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "formgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
