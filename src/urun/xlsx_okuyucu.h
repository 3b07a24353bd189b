#pragma once
// Reads an xlsx workbook (Office Open XML) into plain texts: no widgets, no server.
// Every cell becomes text the way the import reads it:
// - a text cell (shared or inline string, or a formula's text result) gives its text;
// - a number gives its decimal text, a whole number without decimals (12, 12.5,
//   8690000000017);
// - a truth value gives TRUE or FALSE, an error value its code (#DIV/0!);
// - a number formatted as a date gives 2024-03-05 (with T14:07:09 when it has a time);
// - a formula gives its cached value (the value the spreadsheet program last computed);
// - an empty or missing cell gives the empty text.
// Sheets come in workbook order; a sheet without rows is left out. Rows missing between
// written rows are empty rows; empty rows after the last written value are dropped.
#include "result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace xlsx {

struct Sayfa {
    QString ad;
    QList<QStringList> satirlar;  // each row's cells from column A on, trailing blanks cut
};

struct Kitap {
    QList<Sayfa> sayfalar;
    bool bos() const { return sayfalar.isEmpty(); }
};

// Guards against a file that unpacks or spreads out far beyond what a catalogue needs
// (a zip bomb, a cell at column XFD on every row).
struct Sinirlar {
    qint64 parcaBayt = 512LL * 1024 * 1024;  // one unpacked part (a sheet, the strings)
    qint64 toplamBayt = 1024LL * 1024 * 1024; // all unpacked parts together
    qint64 hucre = 20'000'000;               // cells kept, blanks inside rows included
    // Sheets and shared strings go through our own scanner (QXmlStreamReader is several
    // times slower on a large catalogue); off, QXmlStreamReader reads everything (tests
    // compare the two).
    bool hizliTarayici = true;
};

// The workbook in the file, or a failure whose text says why in the user's words
// ("bir Excel (.xlsx) dosyası değil", "dosya bozuk: xl/worksheets/sheet1.xml", ...).
vura::Result<Kitap> oku(const QString& yol, const Sinirlar& sinirlar = {});

// The cell text of a number as stored in the file ("12", "12.5").
QString sayiMetni(double deger);

} // namespace xlsx
