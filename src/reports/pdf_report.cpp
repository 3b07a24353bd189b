/*
 * Draws table reports onto paged devices and saves them as A4 PDF files. paint() puts an optional
 * centred title and then every row through a TableWriter, which lays each row's cells out in
 * equal-width wrapped columns and splits a row that does not fit across pages at line boundaries.
 * render() runs paint() on an in-memory PDF writer; write() checks the file name, renders and
 * saves the bytes; exportReport() writes first and then either prints the report by painting it
 * again or opens the saved file. The helpers at the top give CellStyle values and row lists.
 */
#include "pdf_report.h"

#include "platform/document_printer.h"
#include <QApplication>
#include <QPagedPaintDevice>

#include "assets/assets.h"
#include "log.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include "widgets/data_grid.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <cmath>
#include <memory>

namespace reports {

QFont reportFont(double pointSize, bool bold)
{
    QFont f(assets::fontFamily());
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setKerning(true);
    return f;
}

CellStyle headerStyle(double pointSize)
{
    // Bold on a light grey fill; padding is in page units, the same ones as kPrintableWidth.
    return {reportFont(pointSize, true), QColor(0xD3, 0xD3, 0xD3), Qt::black, QMarginsF(0.5, 0.5, 0.5, 0.5)};
}

CellStyle bodyStyle(double pointSize)
{
    // The default QColor is invalid, so draw() fills no background for body rows.
    return {reportFont(pointSize, false), QColor(), Qt::black, QMarginsF(0.5, 0.5, 0.5, 0.5)};
}

CellStyle totalsStyle()
{
    return {reportFont(16, true), QColor(0xFF, 0xFF, 0xE0), Qt::black, QMarginsF(2, 4, 2, 4)};
}

// Each name is looked up once; a negative index gives a blank cell in that column, so every row
// has one entry per name, in cellNames' order.
QList<QStringList> rowsFromSource(const GridRowSource& source, const QStringList& cellNames)
{
    QList<int> cells;
    for (const QString& n : cellNames) cells << source.cellIndex(n);
    QList<QStringList> out;
    out.reserve(source.rowCount());
    for (int r = 0; r < source.rowCount(); ++r) {
        QStringList row;
        for (int c : cells) row << (c < 0 ? QString() : grid::valueText(source.value(r, c)));
        out << row;
    }
    return out;
}

// For 3 columns, label L and value V give ["", L, V]; with one column only the value is kept, with
// none the row is empty.
QStringList totalsRow(int columns, const QString& label, const QString& value)
{
    QStringList row;
    for (int i = 0; i < columns; ++i) row << QString();
    if (columns >= 2) row[columns - 2] = label;
    if (columns >= 1) row[columns - 1] = value;
    return row;
}

namespace {

// One row laid out: its cells' text lines, its height and its style.
struct LaidRow {
    // One laid-out text per column, in column order; draw() indexes it by column.
    std::vector<std::unique_ptr<QTextLayout>> cells;
    const CellStyle* style = nullptr;
    double lineHeight = 0;
    double height = 0;
};

class TableWriter {
public:
    // paint() builds this only after checkReport has refused an empty header list, so columns is
    // at least 1 and the division is defined.
    TableWriter(QPagedPaintDevice& writer, QPainter& painter, int columns)
        : m_writer(writer), m_p(painter), m_colWidth(kPrintableWidth / columns), m_columns(columns) {}

    void start(double top) { m_y = top; }

    // Draws the row from m_y onward; done counts the height already drawn, and each pass either
    // finishes the row or draws the piece that fits and opens a new page.
    void add(const QStringList& texts, const CellStyle& style)
    {
        LaidRow row = layout(texts, style);
        double done = 0;  // how much of the row is already on earlier pages
        while (true) {
            const double room = kPrintableHeight - m_y;
            const double rest = row.height - done;
            if (rest <= room + 1e-6) {
                draw(row, done, rest);
                m_y += rest;
                return;
            }
            // Split at a line boundary so no line of text is cut in half.
            const double firstLine = style.padding.top() + row.lineHeight;
            double piece = 0;
            // The first piece carries the top padding and as many whole lines as fit: room 50, top
            // padding 0.5 and lineHeight 12 give floor(49.5 / 12) = 4 lines, a piece of 48.5. With
            // less room than one line nothing is drawn and the row starts on the next page.
            if (done == 0) {
                if (room >= firstLine) {
                    const double lines = std::floor((room - style.padding.top()) / row.lineHeight);
                    piece = style.padding.top() + lines * row.lineHeight;
                }
            } else {
                // Later pieces hold whole lines only; the bottom padding goes with the last piece,
                // drawn once the rest fits.
                piece = std::floor(room / row.lineHeight) * row.lineHeight;
            }
            // At the top of a page with not even one line fitting, a page-high piece is drawn so
            // that done grows and the loop does not open empty pages forever.
            if (piece <= 0 && m_y <= 1e-6) piece = room;  // taller than a page line: cut anyway
            if (piece > 0) {
                draw(row, done, piece);
                done += piece;
            }
            const QTransform scaled = m_p.worldTransform();  // a page scaled to narrower paper stays so
            m_writer.newPage();
            m_p.setWorldTransform(scaled);
            // Continuation pages start at the top of the printable area; the title and tableTop
            // apply to the first page only.
            m_y = 0;
        }
    }

private:
    LaidRow layout(const QStringList& texts, const CellStyle& style)
    {
        LaidRow row;
        row.style = &style;
        // Metrics are taken for the target device, so line heights match its resolution.
        const QFontMetricsF fm(style.font, &m_writer);
        row.lineHeight = fm.height();
        const double width = m_colWidth - style.padding.left() - style.padding.right();
        int maxLines = 1;
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        opt.setAlignment(Qt::AlignLeft);
        for (int c = 0; c < m_columns; ++c) {
            // texts.value gives an empty string for a missing column, so a short row draws blank
            // cells; texts past the header count are not drawn.
            auto tl = std::make_unique<QTextLayout>(texts.value(c), style.font, &m_writer);
            tl->setTextOption(opt);
            tl->beginLayout();
            int n = 0;
            while (true) {
                QTextLine line = tl->createLine();
                if (!line.isValid()) break;
                // A padding wider than the column still leaves a positive line width.
                line.setLineWidth(qMax(1.0, width));
                // Lines are placed lineHeight apart, not by their own heights, which the piece
                // arithmetic in add() and draw() relies on.
                line.setPosition(QPointF(0, n * row.lineHeight));
                ++n;
            }
            tl->endLayout();
            maxLines = qMax(maxLines, n);
            row.cells.push_back(std::move(tl));
        }
        // maxLines starts at 1, so an empty row is still one line plus padding tall; the tallest
        // cell sets the row's height.
        row.height = style.padding.top() + maxLines * row.lineHeight + style.padding.bottom();
        return row;
    }

    // Draws the part [from, from + length) of the row at the current position.
    void draw(const LaidRow& row, double from, double length)
    {
        const CellStyle& s = *row.style;
        const double top = m_y;
        for (int c = 0; c < m_columns; ++c) {
            const QRectF box(c * m_colWidth, top, m_colWidth, length);
            if (s.background.isValid()) m_p.fillRect(box, s.background);
            // Only the lines that belong to this piece are drawn: clipped text would still
            // be in the file (found twice by search and copy).
            m_p.save();
            m_p.setPen(s.text);
            const QTextLayout& tl = *row.cells[size_t(c)];
            // Shifted up by from, so the piece's first line lands at the top of this page's box.
            const QPointF origin(box.left() + s.padding.left(), top - from + s.padding.top());
            for (int i = 0; i < tl.lineCount(); ++i) {
                const QTextLine line = tl.lineAt(i);
                const double y0 = s.padding.top() + line.y();
                // A line is drawn only when it lies wholly inside the piece: after the split
                // above, the line at y0 = 36.5 is drawn only in the first piece (0 to 48.5) and
                // the one at 48.5 only in the second.
                if (y0 + 1e-6 < from || y0 + row.lineHeight > from + length + 1e-6) continue;
                line.draw(&m_p, origin);
            }
            m_p.restore();
        }
        // Borders are drawn after the fills and text, around each piece, so a split row is framed
        // on both pages.
        m_p.save();
        m_p.setPen(QPen(Qt::black, 1));
        m_p.setBrush(Qt::NoBrush);
        for (int c = 0; c < m_columns; ++c) m_p.drawRect(QRectF(c * m_colWidth, top, m_colWidth, length));
        m_p.restore();
    }

    QPagedPaintDevice& m_writer;
    QPainter& m_p;
    double m_colWidth;
    int m_columns;
    double m_y = 0;
};

} // namespace

namespace {

vura::Status checkReport(const TableReport& report)
{
    // The font is checked before any drawing: an empty family or a missing file fails the whole
    // report.
    if (assets::fontFamily().isEmpty() || !QFile::exists(assets::fontPath()))
        return vura::Failure{QStringLiteral("Yazı tipi yüklenemedi: assets/fonts/arial.ttf")};
    if (report.headers.isEmpty()) return vura::Failure{QStringLiteral("Tablonun sütunu yok")};
    return vura::Unit{};
}

} // namespace

vura::Status paint(const TableReport& report, QPagedPaintDevice& device, double scale)
{
    const vura::Status ok = checkReport(report);
    if (!ok) return ok;
    QPainter p;
    if (!p.begin(&device)) return vura::Failure{QStringLiteral("PDF belgesi oluşturulamadı")};
    p.scale(scale, scale);

    // A blank or absent title draws nothing; the table's position still comes from tableTop.
    if (report.title && !report.title->trimmed().isEmpty()) {
        p.setFont(report.titleFont);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, kPrintableWidth, 40), Qt::AlignHCenter | Qt::AlignTop, *report.title);
    }

    TableWriter table(device, p, int(report.headers.size()));
    table.start(report.tableTop);
    table.add(report.headers, report.header);
    for (const QStringList& row : report.rows) table.add(row, report.body);
    for (const QStringList& row : report.totals) table.add(row, report.total);
    // Finishing the document in end() can fail as well; that is reported instead of success.
    if (!p.end()) return vura::Failure{QStringLiteral("Belge yazdırılamadı")};
    return vura::Unit{};
}

vura::Result<QByteArray> render(const TableReport& report)
{
    const vura::Status ok = checkReport(report);
    if (!ok) return ok.failure();

    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
        writer.setCreator(QStringLiteral("Veltra Vura Duvud"));
        writer.setTitle(report.title.value_or(QString()).trimmed());
        const vura::Status drawn = paint(report, writer);
        if (!drawn) return drawn.failure();
    }
    return bytes;
}

vura::Result<QString> reportPath(const QString& fileName)
{
    // Only what can leave the folder is refused: a title ending in a period ("Satış." gives
    // "Satış..pdf") or holding ".." still names one file in it.
    bool bad = fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
               || fileName == QLatin1String(".") || fileName == QLatin1String("..");
    // Any character below 0x20, DEL or of the control category makes the name invalid; the failure
    // text carries the name as given.
    for (const QChar c : fileName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) bad = true;
    if (bad) return vura::Failure{QStringLiteral("Geçersiz dosya adı: ") + fileName};
    return documents::folder() + QLatin1Char('/') + fileName;
}

vura::Result<QString> write(const TableReport& report)
{
    // The name is checked before rendering, so a bad name costs no drawing.
    auto path = reportPath(report.fileName);
    if (!path) return path.failure();
    auto bytes = render(report);
    if (!bytes) return bytes.failure();
    // Written whole or not at all: a failed write never leaves half a report behind.
    QSaveFile file(*path);
    // A short write also counts as a failure; commit() replaces the target only when everything
    // before it succeeded, and errorString() tells why not.
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        return vura::Failure{QStringLiteral("Dosya yazılamadı: ") + *path + QStringLiteral(" (") + file.errorString()
                             + QLatin1Char(')')};
    vura::log::line(QStringLiteral("PDF başarıyla oluşturuldu: ") + *path);
    return *path;
}

// report is taken by value so it lives across the suspensions; the print lambda keeps its own
// copy.
QCoro::Task<vura::Status> exportReport(TableReport report)
{
    // The PDF is always saved first; on the printing path the saved file is not opened.
    auto path = write(report);
    if (!path) co_return path.failure();
    if (document_printer::requested()) {
        // "YAZDIR": the same document, drawn again on the printer the user picks.
        const document_printer::Paint ciz = [report](QPagedPaintDevice& d, double scale) { return paint(report, d, scale); };
        co_return co_await document_printer::print(QApplication::activeWindow(), report.fileName, kMargin, ciz);
    }
    // Without a print request the saved file is opened, and a failure to open it is reported with
    // its path.
    if (!launcher::openFile(*path)) co_return vura::Failure{QStringLiteral("Dosya açılamadı: ") + *path};
    co_return vura::Unit{};
}

} // namespace reports
