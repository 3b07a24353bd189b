#include "document_printer.h"

#include "printing.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

namespace document_printer {

namespace {
int g_requests = 0;
QString g_withoutDialog;

const QSizeF kA4(595, 842);
} // namespace

bool requested() { return g_requests > 0; }
Request::Request() { ++g_requests; }
Request::~Request() { --g_requests; }

void setPrinterWithoutDialog(const QString& printer) { g_withoutDialog = printer; }
QString printerWithoutDialog() { return g_withoutDialog; }

vura::Result<QByteArray> drawPdf(const QString& title, const QPageLayout& layout,
                                 const std::function<vura::Status(QPagedPaintDevice&)>& draw)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(layout);
        writer.setCreator(QStringLiteral("Veltra Vura Duvud"));
        writer.setTitle(title);
        const vura::Status drawn = draw(writer);
        if (!drawn) return drawn.failure();
    }
    return bytes;
}

vura::Result<double> fit(const QSizeF& paperPt)
{
    if (!paperPt.isValid() || paperPt.width() >= kA4.width() - 2) return 1.0;
    const double scale = paperPt.width() / kA4.width();
    if (scale < kMinScale)
        return vura::Failure(QStringLiteral("Rapor bu yazıcının %1 mm kağıdına okunur sığmıyor: A4 kağıtlı bir yazıcı seçiniz")
                                 .arg(qRound(paperPt.width() * 25.4 / 72)));
    return scale;
}

QCoro::Task<vura::Status> print(QString name, QString docName, double marginPt, Paint paint)
{
    const vura::Result<QSizeF> paper = co_await printing::paper(name);
    if (!paper) co_return paper.error() == print_spool::kNotAnswering
        ? vura::Failure(print_spool::kNotAnswering + QStringLiteral(": belge yazdırılamadı"))
        : paper.failure();
    const vura::Result<double> scale = fit(*paper);
    if (!scale) co_return scale.failure();

    // The A4 page at the paper's width: every point of the document `scale` points on paper.
    const double s = *scale;
    const double m = marginPt * s;
    const QPageSize size(QSizeF(kA4.width() * s, kA4.height() * s), QPageSize::Point, QString(), QPageSize::ExactMatch);
    const auto ciz = [&paint, s](QPagedPaintDevice& d) { return paint(d, s); };
    const vura::Result<QByteArray> pdf =
        drawPdf(docName, QPageLayout(size, QPageLayout::Portrait, QMarginsF(m, m, m, m), QPageLayout::Point), ciz);
    if (!pdf) co_return pdf.failure();
    const printing::Outcome out = co_await printing::print(name, *pdf, docName);
    if (out.printed) co_return vura::Unit{};
    // Told it did not print, the user tries again: the late job must not come out as well.
    if (out.job > 0) co_await printing::cancel(name, out.job);
    if (out.error == print_spool::kNotAnswering)
        co_return vura::Failure(print_spool::kNotAnswering + QStringLiteral(": belge yazdırılamadı"));
    co_return vura::Failure(out.error);
}

} // namespace document_printer
