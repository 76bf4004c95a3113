/*
 * Reads and writes an ini file by loading it whole into a list of sections on every call. load()
 * parses the Windows-1252 text into named sections of ordered entries, keeping comments and blank
 * lines as keyless entries. Writes edit that list and hand it to save(), which writes CR LF text
 * through a QSaveFile. Lookups go through FindSection and FindEntry, which ignore case and skip
 * the unnamed preamble and keyless lines. Nothing is cached between calls, so each read reflects
 * the file currently on disk.
 */
#include "base/inifile.h"

#include "components/formatting.h"
#include "components/win1252.h"

#include <QFile>
#include <QSaveFile>

namespace pm {

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

// A section keeps its lines in order; comment and blank lines are kept as
// entries with an empty key and the raw line as value.
QList<TIniFile::Section> TIniFile::load() const
{
    QList<Section> sections;
    QFile file(fileName_);
    // A missing or unreadable file gives an empty list, so every read returns its fallback.
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    const QString text = FromWin1252(file.readAll());
    Section* current = nullptr;
    Section preamble;
    // Splitting on LF and dropping a trailing CR makes CR LF and LF files read alike.
    for (QString line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            const qsizetype close = trimmed.indexOf(']');
            // The name is the text between '[' and the first ']', trimmed; without a ']' the rest
            // of the line is taken: '[ Main ] x' and '[Main' both give 'Main'.
            sections.append(Section{trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed(), {}});
            // Taken after the append, since appending may move the list's elements.
            current = &sections.last();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        Entry entry;
        // A key needs '=' after the first character and a line not starting with ';'; '=x' and
        // ';a=b' are kept as raw lines.
        if (eq > 0 && !trimmed.startsWith(';')) {
            entry.key = line.left(eq).trimmed();
            entry.value = line.mid(eq + 1).trimmed();
        } else {
            entry.value = line;
        }
        // Blank lines before the first section are dropped; other lines there are kept.
        if (current)
            current->entries.append(entry);
        else if (!trimmed.isEmpty())
            preamble.entries.append(entry);
    }
    if (!preamble.entries.isEmpty())
        sections.prepend(preamble);   // lines before the first section, kept as they were
    // Drop the trailing blank lines each section collected; save() writes one.
    for (Section& s : sections)
        while (!s.entries.isEmpty() && s.entries.last().key.isEmpty() && s.entries.last().value.trimmed().isEmpty())
            s.entries.removeLast();
    return sections;
}

bool TIniFile::save(const QList<Section>& sections) const
{
    QString text;
    bool blankBefore = false;
    for (const Section& s : sections) {
        if (blankBefore)
            text += "\r\n";
        // The preamble's null name marks it: it gets no header line and no blank line before the
        // next section.
        blankBefore = !s.name.isNull();   // no blank line after the lines before the first section
        if (!s.name.isNull())
            text += '[' + s.name + "]\r\n";
        for (const Entry& e : s.entries)
            text += (e.key.isEmpty() ? e.value : e.key + '=' + e.value) + "\r\n";
    }
    // QSaveFile writes a temporary file that commit() renames over the target, so a failed open or
    // write leaves the old file intact.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Settings hold passwords (the FTP password): for the owner's eyes only,
    // from before the first byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(ToWin1252(text));
    return file.commit();
}

namespace {

// Templates let the same lookup serve const and non-const lists; when a name occurs twice, the
// first match wins.
template <typename Sections>
auto FindSection(Sections& sections, const QString& name) -> decltype(&sections[0])
{
    for (auto& s : sections)
        if (!s.name.isNull() && s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

template <typename Section>
auto FindEntry(Section* section, const QString& key) -> decltype(&section->entries[0])
{
    // A section that was not found gives null here too, so FindEntry(FindSection(...)) needs no
    // check in between.
    if (!section)
        return nullptr;
    for (auto& e : section->entries)
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

} // namespace

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    auto sections = load();
    const auto* entry = FindEntry(FindSection(sections, section), key);
    return entry ? entry->value : fallback;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const QString text = ReadString(section, key, QString());
    // Hex is accepted as '0x1F' or '$1F' (both 31); malformed hex gives the fallback, and any
    // other text goes to StrToIntDef with the fallback.
    if (text.startsWith("0x", Qt::CaseInsensitive) || text.startsWith('$')) {
        bool ok;
        const int v = text.mid(text.startsWith('$') ? 1 : 2).toInt(&ok, 16);
        return ok ? v : fallback;
    }
    return StrToIntDef(text, fallback);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    // Any non-zero integer reads as true; the fallback is passed on as 1 or 0.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double fallback) const
{
    return StrToFloatDef(ReadString(section, key, QString()), fallback);
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    auto sections = load();
    Section* s = FindSection(sections, section);
    if (!s) {
        // A missing section is added at the end, under the name as the caller spelled it.
        sections.append(Section{section, {}});
        s = &sections.last();
    }
    // Values are one line each.
    QString clean = value;
    // 'a\r\nb' is stored as 'a  b', with two spaces.
    clean.replace('\r', ' ').replace('\n', ' ');
    if (Entry* e = FindEntry(s, key))
        e->value = clean;
    else
        s->entries.append(Entry{key, clean});
    return save(sections);
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    return WriteString(section, key, FloatToStr(value));
}

bool TIniFile::SectionExists(const QString& section) const
{
    auto sections = load();
    return FindSection(sections, section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    auto sections = load();
    return FindEntry(FindSection(sections, section), key) != nullptr;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    auto sections = load();
    QStringList keys;
    if (const Section* s = FindSection(sections, section))
        for (const Entry& e : s->entries)
            if (!e.key.isEmpty())
                keys << e.key;
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (const Section& s : load())
        if (!s.name.isNull())
            names << s.name;
    return names;
}

bool TIniFile::EraseSection(const QString& section)
{
    auto sections = load();
    bool found = false;
    // Walks backward so removeAt does not shift indexes still to be visited; every section with
    // that name is removed.
    for (qsizetype i = sections.size() - 1; i >= 0; --i)
        if (!sections[i].name.isNull() && sections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            sections.removeAt(i);
            found = true;
        }
    // With nothing removed, the call succeeds without rewriting the file.
    return !found || save(sections);
}

bool TIniFile::DeleteKey(const QString& section, const QString& key)
{
    auto sections = load();
    Section* s = FindSection(sections, section);
    if (!s)
        return true;
    // Only the first matching key is removed, and the file is saved at once.
    for (qsizetype i = 0; i < s->entries.size(); ++i)
        if (!s->entries[i].key.isEmpty() && s->entries[i].key.compare(key, Qt::CaseInsensitive) == 0) {
            s->entries.removeAt(i);
            return save(sections);
        }
    return true;
}

} // namespace pm
