#pragma once
// TCompForm: the holder of the common file, font and colour dialogs, made
// once at start-up and never shown itself. Its open routine remembers the
// folder of the last file chosen.

#include <QWidget>

class QColorDialog;
class QFileDialog;
class QFontDialog;

namespace pm {

class TCompForm : public QWidget {
    Q_OBJECT
public:
    explicit TCompForm(QWidget* parent = nullptr);
    ~TCompForm() override;

    // The one made at start-up (null before).
    static TCompForm* Instance();

    // Shows OpenDialog1 with the title, default extension, filter ("Name
    // (*.ext)|*.ext|..." as well as Qt's own form) and file name; it starts
    // in initialFolder or, when that is empty, in the folder remembered. On
    // a choice fileName gets the path, its folder is remembered and the
    // result is true; Cancel changes nothing.
    bool OpenFile(const QString& title, const QString& defaultExt, QString& fileName, const QString& filter,
                  const QString& initialFolder);

    QString RememberedFolder() const { return lastFolder_; }

    // The dialogs, each made when first asked for (making a file, font or
    // colour dialog reads the file system, the fonts or the icons, which
    // start-up need not wait for).
    QFileDialog* OpenDialog1();   // path and file must exist
    QFileDialog* SaveDialog1();   // "Save As", asks before overwriting
    QFontDialog* FontDialog1();
    QColorDialog* ColorDialog1();

    // "Access Files (*.mdb)|*.mdb|All (*.*)|*.*" as Qt name filters.
    static QStringList NameFilters(const QString& filter);

private:
    QString lastFolder_;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QFontDialog* fontDialog_ = nullptr;
    QColorDialog* colorDialog_ = nullptr;
};

} // namespace pm
