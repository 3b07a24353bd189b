#pragma once
// The frame of every PDF table report (quick sale, sales movements, reorder list, count
// sheet): one A4 portrait document with 40 pt margins, an optional centred title and one
// table that runs over as many pages as it needs (the header row only on the first page,
// a row that does not fit at the bottom of a page split across the page break), written
// with the application's embedded font into the documents folder and then opened with
// the user's default application (the desktop's share step).
//
// Positions are in points from the top-left corner of the printable area (515 x 762).
// Nothing is shown to the user here; the caller decides what to log.
#include "result.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QStringList>
#include <optional>

class GridRowSource;
class QPagedPaintDevice;

namespace reports {

inline constexpr double kPageWidth = 595;
inline constexpr double kPageHeight = 842;
inline constexpr double kMargin = 40;
inline constexpr double kPrintableWidth = kPageWidth - 2 * kMargin;    // 515
inline constexpr double kPrintableHeight = kPageHeight - 2 * kMargin;  // 762

struct CellStyle {
    QFont font;
    QColor background;        // invalid: none
    QColor text = Qt::black;
    QMarginsF padding;        // inner margins (left, top, right, bottom)
};

// The embedded report font at a size; bold or regular.
QFont reportFont(double pointSize, bool bold);
// The standard styles: header 16 bold on light grey, body 14 regular, totals 16 bold on
// light yellow; 0.5 pt inner margins (totals 2 left/right, 4 top/bottom).
CellStyle headerStyle(double pointSize = 16);
CellStyle bodyStyle(double pointSize = 14);
CellStyle totalsStyle();

struct TableReport {
    QString fileName;                 // one file in the documents folder: "UrunListesi.pdf"
    std::optional<QString> title;     // drawn only when it is not blank
    QFont titleFont = reportFont(22, true);
    double tableTop = 0;              // top of the table on the first page
    QStringList headers;              // one column each; the columns share the width
    QList<QStringList> rows;          // body rows, cell texts in column order
    QList<QStringList> totals;        // rows after the body in the totals style
    CellStyle header = headerStyle();
    CellStyle body = bodyStyle();
    CellStyle total = totalsStyle();
};

// Body rows from a grid row source: for every row in source order, the text form of the
// named cells (grid::valueText: text unchanged, integers in digits, doubles as 2.0/12.5).
QList<QStringList> rowsFromSource(const GridRowSource& source, const QStringList& cellNames);
// A totals row of `columns` cells, empty except the label in the second-to-last cell and
// the value in the last.
QStringList totalsRow(int columns, const QString& label, const QString& value);

// Draws the document on a device whose layout is A4 with kMargin margins, in points (a
// PDF writer at 72 dpi); with `scale`, on a page that much smaller, every point drawn
// `scale` points large.
vura::Status paint(const TableReport& report, QPagedPaintDevice& device, double scale = 1.0);
// The document as PDF bytes. Fails when the font asset cannot be loaded.
vura::Result<QByteArray> render(const TableReport& report);
// <documents>/<fileName>. Refuses a name that would leave the documents folder or name
// something other than one file in it: empty, a path separator, a name that is "." or "..",
// a control character. Dots elsewhere are a file's own name ("Satış..pdf", "a..b.pdf").
vura::Result<QString> reportPath(const QString& fileName);
// Renders and writes the file (replacing one of the same name, flushed to disk);
// logs "PDF başarıyla oluşturuldu: " + path; gives the path.
vura::Result<QString> write(const TableReport& report);
// write(), then the share step (the file opened with the default application); while a
// document_printer::Request lives, the print dialog instead (the file is written all the same).
QCoro::Task<vura::Status> exportReport(TableReport report);

} // namespace reports
