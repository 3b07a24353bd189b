/*
 * Prints an A4 document on a printer the user picks. fit() turns the paper width into a scale.
 * print() renders the document into a one-size PDF page, A4 shrunk by that scale, and hands it to
 * the printing layer. When the job does not report printed, print() cancels it. Request objects
 * count open print requests, and requested() holds while any of them is alive.
 */
#include "document_printer.h"

#include "printing.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>

#include <cmath>

namespace document_printer {

namespace {
// Number of live Request objects. Nested requests keep requested() true until the last one ends.
int g_requests = 0;
QString g_withoutDialog;

// A4 in points (72 per inch).
const QSizeF kA4(595, 842);
} // namespace

bool requested() { return g_requests > 0; }
Request::Request() { ++g_requests; }
Request::~Request() { --g_requests; }

void setPrinterWithoutDialog(const QString& printer) { g_withoutDialog = printer; }

vura::Result<double> fit(const QSizeF& paperPt)
{
    // Paper within 2 points of A4's width, or paper with no valid size, prints at full size.
    // Example: an 80 mm roll is about 227 pt, and 227/595 ≈ 0.38 is below kMinScale, so the
    // failure names "80 mm". A5 at 420 pt gives ≈ 0.71.
    if (!paperPt.isValid() || paperPt.width() >= kA4.width() - 2) return 1.0;
    const double scale = paperPt.width() / kA4.width();
    if (scale < kMinScale)
        return vura::Failure(QStringLiteral("Rapor bu yazıcının %1 mm kağıdına okunur sığmıyor: A4 kağıtlı bir yazıcı seçiniz")
                                 .arg(qRound(paperPt.width() * 25.4 / 72)));
    return scale;
}

QCoro::Task<vura::Status> print(QWidget* parent, QString docName, double marginPt, Paint paint)
{
    QString name = g_withoutDialog;
    if (name.isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(docName);
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Yazdır"));
        if (dialog.exec() != QDialog::Accepted) co_return vura::Failure(QStringLiteral("Yazdırma iptal edildi"));
        name = printer.printerName();
    }
    const vura::Result<QSizeF> paper = co_await printing::paper(name);
    if (!paper) co_return paper.error() == print_spool::kNotAnswering
        ? vura::Failure(print_spool::kNotAnswering + QStringLiteral(": belge yazdırılamadı"))
        : paper.failure();
    const vura::Result<double> scale = fit(*paper);
    if (!scale) co_return scale.failure();

    // The A4 page at the paper's width: every point of the document `scale` points on paper.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Veltra Vura Duvud"));
        writer.setTitle(docName);
        // Margins shrink with the page, so the layout keeps A4's proportions.
        const double m = marginPt * *scale;
        const QPageSize size(QSizeF(kA4.width() * *scale, kA4.height() * *scale), QPageSize::Point, QString(),
                             QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(m, m, m, m), QPageLayout::Point));
        // A failing paint ends the call here, before anything is sent to the printer.
        const vura::Status drawn = paint(writer, *scale);
        if (!drawn) co_return drawn;
    }
    const printing::Outcome out = co_await printing::print(name, pdf, docName);
    if (out.printed) co_return vura::Unit{};
    // Told it did not print, the user tries again: the late job must not come out as well.
    if (out.job > 0) co_await printing::cancel(name, out.job);
    if (out.error == print_spool::kNotAnswering)
        co_return vura::Failure(print_spool::kNotAnswering + QStringLiteral(": belge yazdırılamadı"));
    co_return vura::Failure(out.error);
}

} // namespace document_printer
